#pragma once

#include <QWidget>

class AboutSession;

// The program's credits, with the hidden mark.
class FrmAboutLevel : public QWidget
{
public:
    explicit FrmAboutLevel(AboutSession &session, QWidget *parent = nullptr);

private:
    AboutSession &m_session;
};
