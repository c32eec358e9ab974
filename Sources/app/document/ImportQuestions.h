// What an import asks the user and tells them: the RAW and video treatments, whether to make a
// JPEG copy of another image type, the files that failed, and what was set aside from the
// staging folder. The import owns one; tests put in a scripted one. The ask and failure calls
// come from the import job's thread and wait for the answer (the dialogs themselves run on
// the main thread); reportLeftovers and beep come on the main thread.
#pragma once

#include "app/package/ItemLoader.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

struct LeftoverReport
{
    int raw = 0, video = 0, other = 0;
    QStringList kept; // entries that could not be moved out of the staging folder
    bool empty() const { return raw + video + other == 0 && kept.isEmpty(); }
};

class ImportQuestions
{
public:
    enum class JpegAnswer { Yes, No, MakeForAll };
    virtual ~ImportQuestions() = default;

    // kind is Raw or Video; preset is the tag to preselect (0: the window's own default).
    // Returns 1..3, or 4 when the window was cancelled.
    virtual int askTreatment(ImportKind kind, int preset) = 0;
    virtual JpegAnswer askMakeJpegCopy(const QString &fileName) = 0;
    virtual void reportFailures(const QStringList &fileNames) = 0;
    // Files that found no room on the disk: they wait in the staging folder for the next
    // opening (any thread, like reportFailures).
    virtual void reportNoSpace(const QStringList &fileNames) { reportFailures(fileNames); }
    virtual void reportLeftovers(const LeftoverReport &report, const QString &nonPhotoFolder) = 0;
    virtual void beep() = 0;
    // How many photos an interrupted import had left in the album and were taken back (main
    // thread).
    virtual void reportRecovered(int count) { Q_UNUSED(count) }
};

// The dialogs over the album window.
class DialogImportQuestions : public ImportQuestions
{
public:
    explicit DialogImportQuestions(QWidget *window);
    int askTreatment(ImportKind kind, int preset) override;
    JpegAnswer askMakeJpegCopy(const QString &fileName) override;
    void reportFailures(const QStringList &fileNames) override;
    void reportNoSpace(const QStringList &fileNames) override;
    void reportLeftovers(const LeftoverReport &report, const QString &nonPhotoFolder) override;
    void beep() override;
    void reportRecovered(int count) override;

    // A localized text with each "%@" or "%d" filled by the next value, in one pass.
    static QString fill(const QString &key, const QStringList &values);

private:
    QPointer<QWidget> window;
};
