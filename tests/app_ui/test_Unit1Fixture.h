#pragma once
// A main window with recording hooks, in a temporary program folder that is
// also the working directory.
#include "AppPaths.h"
#include "Unit1.h"
#include "WorkMode.h"
#include "test_Unit1Hooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace zrm_test {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        zrm::SetProgramFolderOverride(dir.path());
        zrm::WorkMode = 2;
    }
    void TearDown() override
    {
        form.reset();
        QDir::setCurrent(savedCwd);
        zrm::SetProgramFolderOverride(QString());
        zrm::WorkMode = -1;
    }
    TForm1 &create()
    {
        form = std::make_unique<TForm1>(rec.hooks());
        return *form;
    }
    // Shows the window and lets the queued start-up step run.
    TForm1 &createShown()
    {
        create();
        form->show();
        settle();
        return *form;
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QString path(const QString &name) const { return QDir(dir.path()).absoluteFilePath(name); }

    QTemporaryDir dir;
    QString savedCwd;
    RecordingHooks rec;
    std::unique_ptr<TForm1> form;
};

} // namespace zrm_test
