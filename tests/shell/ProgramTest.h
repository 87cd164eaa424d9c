#pragma once

// A test fixture that starts the program as on a fresh machine: an empty store, no language
// files, the family registration, then the four windows. Boxes are answered from a script.

#include "languages/LanguageFiles.h"
#include "platform/Dialogs.h"
#include "registry/IsisReg.h"
#include "shell/Application.h"
#include "shell/VeldraMain.h"

#include "TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The user's data folder, where the window keeps the log of its runs, is the test's.
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.path("data").c_str());
        RegistryStore::setMachinePath(QString::fromStdString(dir.path("registry.db")));
        SetLanguageFolder(QString::fromStdString(dir.root()));
        IsisRegInitialize();
        CreateApplicationForms();
    }
    void TearDown() override
    {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        FreeApplicationForms();
        IsisRegFinalize();
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedData);
    }

    // "Convertir" pressed, and the record-mode run it started waited for, as a person waits
    // for its summary: the window's events go on meanwhile.
    static void pressConvertir()
    {
        fmVELDRA->BitBtn1->click();
        while (fmVELDRA->isConverting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    TempDir dir;
    Dialogs::ScriptedResponder boxes;
    QByteArray savedData;
};
