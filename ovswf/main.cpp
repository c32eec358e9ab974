// ovswf FLASH.PLIST: builds the Flash slide show that the settings file describes.
// Exit status: 0 the movie was written with every slide and the sound track asked for; 3 the
// movie was written with parts left out (unreadable slides, slides past the open-file limit,
// a sound track that cannot be used), each named on stderr; 2 no movie was written; 1 bad
// arguments or an unreadable settings file.
#include "export/swf/OVSWFBuilder.h"
#include "export/swf/OVSWFSettingsFile.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

enum ExitStatus { Written = 0, BadArguments = 1, NotWritten = 2, WrittenWithGaps = 3 };

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        err << "usage: ovswf FLASH.PLIST\n";
        return BadArguments;
    }
    OVSWFMovieSettings settings;
    QString error;
    if (!OVSWFReadSettingsFile(arguments.at(1), settings, &error)) {
        err << "ovswf: " << arguments.at(1) << ": " << error << "\n";
        return BadArguments;
    }
    OVSWFBuildReport report;
    if (OVSWFBuild(settings, &report) != 0) {
        err << "ovswf: no movie written"
            << (report.refusal.isEmpty() ? QString() : QStringLiteral(": ") + report.refusal)
            << "\n";
        return NotWritten;
    }
    for (const QString &skipped : report.skippedFiles)
        err << "ovswf: left out unreadable slide " << skipped << "\n";
    for (const QString &dropped : report.droppedFiles)
        err << "ovswf: left out slide past the limit of " << kOVSWFMaxOpenFiles << " files "
            << dropped << "\n";
    if (!report.soundLeftOut.isEmpty())
        err << "ovswf: left out the sound track: " << report.soundLeftOut << "\n";
    return report.leftPartsOut() ? WrittenWithGaps : Written;
}
