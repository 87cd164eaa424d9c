#include "shell/About.h"

TfmAbout *fmAbout = nullptr;

TfmAbout::TfmAbout(QWidget *parent) : TForm(QStringLiteral("fmAbout"), parent) { }
