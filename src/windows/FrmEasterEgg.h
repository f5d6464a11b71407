#pragma once

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

// The picture window behind the About window's hidden mark.
class FrmEasterEgg : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(FrmEasterEgg)

public:
    explicit FrmEasterEgg(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPixmap m_picture;
};
