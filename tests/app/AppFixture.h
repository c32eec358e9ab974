// The start and the end every test of the app shares: the scratch home, a document controller
// when the fixture wants one, and a teardown that dismisses the alerts, closes the albums and
// the windows the test opened and puts the user defaults back as the test found them, so that
// nothing of one test reaches the next. Fixtures derive from it and add their own steps; one
// that overrides SetUp or TearDown calls this class's first (SetUp) or last (TearDown).
// Main thread only.
#pragma once

#include "app/document/OVSDocumentController.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

class QWidget;

class AppFixture : public ::testing::Test
{
protected:
    // HomeOnly: the fixture starts the controller itself (startController()), or needs none;
    // AppHomeFixture says it shorter.
    enum class Start { WithController, HomeOnly };
    explicit AppFixture(Start start = Start::WithController) : startMode(start) {}

    void SetUp() override;
    void TearDown() override;

    void startController();
    // Answers the open alerts, ends the controller and with it every album it holds, then
    // dismisses what their ends opened.
    void endController();
    // Presses Cancel on every alert open now, handing no event on: a test may have left a
    // handler that points into its finished body, and only the end of its album removes it.
    static void cancelOpenAlerts();

    std::unique_ptr<OVSDocumentController> controller;

private:
    void closeWindowsOpenedSince();
    void restoreUserDefaults();

    Start startMode;
    QList<QPointer<QWidget>> windowsAtStart;
    QString defaultsFileAtStart;
    QMap<QString, QVariant> defaultsAtStart;
};

// The same for tests that start no controller, or one of their own (a journey's lives as long
// as the program).
class AppHomeFixture : public AppFixture
{
protected:
    AppHomeFixture() : AppFixture(Start::HomeOnly) {}
};
