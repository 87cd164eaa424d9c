#pragma once

// The About window. Its texts come from its caller through public fields.

#include "platform/Form.h"

class TfmAbout : public TForm
{
    Q_OBJECT
public:
    explicit TfmAbout(QWidget *parent = nullptr);
};

extern TfmAbout *fmAbout;
