#pragma once

#include <QWidget>

// The picture window behind the About window's hidden mark.
class FrmEasterEgg : public QWidget
{
public:
    explicit FrmEasterEgg(QWidget *parent = nullptr);
};
