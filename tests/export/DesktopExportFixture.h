// What the export tests share beyond the app's start and end: the exports' opening and
// revealing recorded instead of done, and an empty Desktop to deliver to. The controller is
// started by each fixture once its hooks are in place.
#pragma once

#include "AppFixture.h"
#include "AppTestEnvironment.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "export/OVSAlbumExporter.h"
#include "export/shared/ExportWorkspace.h"
#include "platform/ui/Alerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

class DesktopExportFixture : public AppHomeFixture
{
protected:
    void recordWorkspaceAndEmptyDesktop()
    {
        ExportWorkspace::setActions({[this](const QUrl &url) {
                                         opened << url;
                                         return true;
                                     },
                                     [this](const QString &path) {
                                         revealed << path;
                                         return fileManagerAnswers;
                                     }});
        desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir(desktop).removeRecursively();
    }
    static void closeAlerts() { EXPECT_TRUE(AppTestEnvironment::dismissAlerts()); }
    // Waits for the run and its delivery to end with an alert; returns it.
    static QMessageBox *alertAfterRun(OVSDocument *document)
    {
        EXPECT_TRUE(AppTestEnvironment::pumpUntil(
            [&] { return !document->threadWorker() && !Alerts::openAlerts().isEmpty(); }));
        const QList<QMessageBox *> alerts = Alerts::openAlerts();
        return alerts.isEmpty() ? nullptr : alerts.last();
    }
    QString desktop;
    QList<QUrl> opened;
    QStringList revealed;
    bool fileManagerAnswers = true;
};
