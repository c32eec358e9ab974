/*
 * Puts an import's questions and reports to the user as alerts, sheets and the treatment window,
 * with every text looked up by key. The questions and the two failure reports hop to the main
 * thread and hold the calling job until the dialog is answered. The leftover and recovery reports
 * open sheets directly, so they must be called on the main thread already.
 */
#include "app/document/ImportQuestions.h"

#include "app/document/ImportTreatmentWindow.h"
#include "platform/Resources.h"
#include "platform/Worker.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"

#include <QApplication>

DialogImportQuestions::DialogImportQuestions(QWidget *window) : window(window) {}

// Scans the localized text once and appends values to a separate result, so a value that itself
// contains a placeholder is not filled again. For example, the text "%@ of %d" with the values
// "a%d" and "5" becomes "a%d of 5".
QString DialogImportQuestions::fill(const QString &key, const QStringList &values)
{
    const QString text = LocalizedString(key);
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A placeholder is replaced only while values remain; surplus ones, and a lone percent
        // sign, are copied as they stand.
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() &&
            (text[i + 1] == QLatin1Char('@') || text[i + 1] == QLatin1Char('d')) &&
            next < values.size()) {
            result += values[next++];
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

int DialogImportQuestions::askTreatment(ImportKind kind, int preset)
{
    // The window is built, run and destroyed inside the lambda because widgets may live only on
    // the main thread. Capturing by reference works because the call waits for the result.
    return Worker::runOnMainThread([&] {
        ImportTreatmentWindow question(kind == ImportKind::Raw ? ImportTreatmentWindow::RawFiles
                                                               : ImportTreatmentWindow::VideoFiles,
                                       window);
        // A preset of 0 leaves the window's own first choice selected.
        if (preset > 0)
            question.setDefault(preset);
        return question.showWindow();
    });
}

ImportQuestions::JpegAnswer DialogImportQuestions::askMakeJpegCopy(const QString &fileName)
{
    const int pressed = Worker::runOnMainThread([&] {
        return Alerts::runPanel(
            {Alerts::Style::Informational,
             LocalizedString(QStringLiteral("MakeJpegCopy")),
             fill(QStringLiteral("MessageMakeJpegCopy"), {fileName}),
             {LocalizedString(QStringLiteral("Yes")), LocalizedString(QStringLiteral("No")),
              LocalizedString(QStringLiteral("MakeForAll"))}});
    });
    // The number is the button's position in the list above: 0 Yes, 1 No, 2 for all. Any other
    // result counts as No, so no copy is made without a clear yes.
    switch (pressed) {
    case 0:
        return JpegAnswer::Yes;
    case 2:
        return JpegAnswer::MakeForAll;
    default:
        return JpegAnswer::No;
    }
}

void DialogImportQuestions::reportFailures(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return;
    // The key differs for one file and for several, but both texts take the same single value, the
    // names joined by line breaks.
    const QString key = fileNames.size() == 1 ? QStringLiteral("MessageFileImportError")
                                              : QStringLiteral("MessageFilesImportError");
    Worker::runOnMainThread([&] {
        Alerts::runPanel({Alerts::Style::Critical,
                          LocalizedString(QStringLiteral("FileError")),
                          fill(key, {fileNames.join(QLatin1Char('\n'))}),
                          {LocalizedString(QStringLiteral("OK"))}});
    });
}

void DialogImportQuestions::reportNoSpace(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return;
    Worker::runOnMainThread([&] {
        Alerts::runPanel(
            {Alerts::Style::Critical,
             LocalizedString(QStringLiteral("FileError")),
             fill(QStringLiteral("MessageImportNoSpace"), {fileNames.join(QLatin1Char('\n'))}),
             {LocalizedString(QStringLiteral("OK"))}});
    });
}

void DialogImportQuestions::reportLeftovers(const LeftoverReport &report,
                                            const QString &nonPhotoFolder)
{
    // Only kinds with a count above zero add a part, so the title is empty when the report holds
    // nothing but kept entries.
    QStringList title;
    if (report.raw > 0)
        title << fill(QStringLiteral("MessageImportedRAWFiles"), {QString::number(report.raw)});
    if (report.video > 0)
        title << fill(QStringLiteral("MessageImportedVideoFiles"), {QString::number(report.video)});
    if (report.other > 0)
        title << fill(QStringLiteral("MessageImportedOtherFiles"), {QString::number(report.other)});
    QString message = LocalizedString(QStringLiteral("MessageImportedNonPhotoFiles"));
    if (!report.kept.isEmpty())
        message += QStringLiteral("\n\n") +
                   fill(QStringLiteral("MessageStagingFilesKept"), {report.kept.join('\n')});
    Alerts::beginSheet({Alerts::Style::Informational,
                        title.join(QLatin1Char(' ')),
                        message,
                        {LocalizedString(QStringLiteral("OK")),
                         LocalizedString(QStringLiteral("SeeAttachedFiles"))}},
                       window, [nonPhotoFolder](int pressed) {
                           // Button 1 is the second one, which opens the folder. The path is
                           // captured by value because the sheet may be answered after this method
                           // has returned.
                           if (pressed == 1)
                               Workspace::openFile(nonPhotoFolder);
                       });
}

void DialogImportQuestions::reportRecovered(int count)
{
    Alerts::beginSheet({Alerts::Style::Informational,
                        LocalizedString(QStringLiteral("RecoveredPhotos")),
                        fill(QStringLiteral("MessageRecoveredPhotos"), {QString::number(count)}),
                        {LocalizedString(QStringLiteral("OK"))}},
                       window, [](int) {});
}

void DialogImportQuestions::beep()
{
    QApplication::beep();
}
