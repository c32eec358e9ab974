/*
 * Notes the open windows and the stored user defaults before a test and undoes the test's changes
 * afterwards. The teardown order matters: the controller with its albums goes first, then the
 * windows still open, then the alerts that closing them raised, and the defaults come last so that
 * settings written during the closing are undone too.
 */
#include "AppFixture.h"

#include "AppTestEnvironment.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

namespace {

// The stored values as the file holds them: every setter writes at once, and the file keeps
// text and lists only, so what reads the same here is the same setting.
QMap<QString, QVariant> storedDefaults(const QString &file)
{
    QMap<QString, QVariant> values;
    const QSettings stored(file, QSettings::IniFormat);
    for (const QString &key : stored.allKeys())
        values.insert(key, stored.value(key));
    return values;
}

void endDeferredDeletes()
{
    QCoreApplication::processEvents();
    // processEvents alone does not deliver deferred deletes that were posted outside a running
    // event loop, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void AppFixture::SetUp()
{
    AppTestEnvironment::home();
    for (QWidget *window : QApplication::topLevelWidgets())
        windowsAtStart.append(window);
    UserDefaults &defaults = UserDefaults::standard();
    // The snapshot reads the file through a QSettings of its own, so pending values have to be
    // written out first.
    defaults.synchronize();
    defaultsFileAtStart = defaults.fileName();
    defaultsAtStart = storedDefaults(defaultsFileAtStart);
    if (startMode == Start::WithController)
        startController();
}

void AppFixture::TearDown()
{
    endController();
    closeWindowsOpenedSince();
    EXPECT_TRUE(AppTestEnvironment::dismissAlerts()) << "closing the windows asked on and on";
    restoreUserDefaults();
}

void AppFixture::startController()
{
    controller = std::make_unique<OVSDocumentController>();
    controller->awakeFromNib();
}

void AppFixture::endController()
{
    cancelOpenAlerts();
    controller.reset();
    EXPECT_TRUE(AppTestEnvironment::dismissAlerts()) << "alerts still came at the end";
    endDeferredDeletes();
}

void AppFixture::cancelOpenAlerts()
{
    for (QMessageBox *alert : Alerts::openAlerts())
        alert->done(1);
}

void AppFixture::closeWindowsOpenedSince()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || windowsAtStart.contains(window))
            continue;
        window->close();
    }
    // Windows with WA_DeleteOnClose are deleted through a deferred delete, which has to be
    // delivered here.
    endDeferredDeletes();
}

void AppFixture::restoreUserDefaults()
{
    UserDefaults &defaults = UserDefaults::standard();
    // A test that pointed the defaults at a file of its own put them back itself.
    if (defaults.fileName() != defaultsFileAtStart)
        return;
    defaults.synchronize();
    const QMap<QString, QVariant> now = storedDefaults(defaultsFileAtStart);
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!defaultsAtStart.contains(it.key()))
            defaults.removeObjectForKey(it.key());
    for (auto it = defaultsAtStart.begin(); it != defaultsAtStart.end(); ++it) {
        // A key the test removed gives an invalid value here, which differs from the stored one,
        // so it is written again.
        if (now.value(it.key()) == it.value())
            continue;
        // The type as read from the file picks the setter; a number such as 7 goes back as the
        // text "7".
        if (it.value().typeId() == QMetaType::QStringList)
            defaults.setStringList(it.key(), it.value().toStringList());
        else
            defaults.setString(it.key(), it.value().toString());
    }
    defaults.synchronize();
}
