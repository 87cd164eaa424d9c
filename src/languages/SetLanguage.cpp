#include "languages/SetLanguage.h"

TfmSetLang *fmSetLang = nullptr;

TfmSetLang::TfmSetLang(QWidget *parent) : TForm(QStringLiteral("fmSetLang"), parent) { }
