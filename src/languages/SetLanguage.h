#pragma once

// The language dialog: picks the interface language of the family's windows.

#include "platform/Form.h"

class TfmSetLang : public TForm
{
    Q_OBJECT
public:
    explicit TfmSetLang(QWidget *parent = nullptr);
};

extern TfmSetLang *fmSetLang;
