#pragma once

#include <QCoreApplication>
#include <QStringView>
#include <QWidget>

class AboutSession;
class QLabel;

// The program's credits, with the hidden mark.
class FrmAboutLevel : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(FrmAboutLevel)

public:
    // The maker's web address, shown at the bottom. Typing exactly this into
    // the picture, as the first thing typed in the run, reveals the mark.
    static constexpr QStringView webAddress = u"www.vesksoft.com";

    explicit FrmAboutLevel(AboutSession &session, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void cmdOkClick();
    void picture1KeyPress(int code);
    void lblEtaThetaDblClick();

    AboutSession &m_session;
    QLabel *m_mark = nullptr;
};
