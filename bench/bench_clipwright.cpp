// bench_clipwright: trims 50 seconds out of a generated 60-second 1080p H.264 clip and a 640x480
// MJPEG clip and converts them to each export type, by clipwright and by the ffmpeg program with
// the same filters and encoder settings, in rounds taken in turns; wall and processor time (both
// use x264's own threads, as many as it chooses for the machine).
#include "BenchSupport.h"
#include "ExportPresets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Both ends of the kept span, in seconds of the source. WriteTask hands them on as a begin and an
// end, PeerCommand as a start and a length (55 - 5 = 50), so changing them here moves both sides
// together.
constexpr double kBegin = 5.0;
constexpr double kEnd = 55.0;

// Used only to make the source clips, outside the timed rounds. It blocks until the program ends,
// and a program that cannot be started gives false as well.
bool Ffmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                      args);
    // -1 lifts QProcess's default limit of 30 seconds, which encoding a minute of 1080p may
    // exceed. The exit status is tested before the exit code because the code means nothing after
    // a crash.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// QString::number ignores the locale, so the decimal sign is always a point: 5.0 gives "5.0". Only
// one decimal survives, so a bound set in hundredths would be rounded on both sides.
QString Number(double value)
{
    return QString::number(value, 'f', 1);
}

// Writes a task list of one item and returns its path. The path is the same on every call and the
// file is truncated, so the rounds that read one task must be over before the next is written.
QString WriteTask(const QString &dir, const QString &source, const QString &destination,
                  const char *encoding)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Head</key><dict><key>Format</key><string>com.velnortech.ovencoder.datalist</string>"
        "<key>Version</key><string>1.0</string></dict><key>Items</key><array><dict>");
    const QList<std::pair<QString, QString>> keys = {
        {QStringLiteral("ID"), QStringLiteral("1")},
        {QStringLiteral("SourceFile"), source},
        {QStringLiteral("DestinationFile"), destination},
        {QStringLiteral("BeginningTime"), Number(kBegin)},
        {QStringLiteral("EndTime"), Number(kEnd)},
        {QStringLiteral("Encoding"), QString::fromLatin1(encoding)}};
    // Escaping keeps a path with & or < from breaking the XML. Passing both strings to one arg
    // call fills them in a single pass, so a %1 or %2 inside a path is left alone.
    for (const auto &[key, value] : keys)
        xml += QStringLiteral("<key>%1</key><string>%2</string>").arg(key, value.toHtmlEscaped());
    xml += QStringLiteral("</dict></array></dict></plist>\n");
    const QString path = dir + QStringLiteral("/task.plist");
    // The file is a local, so its destructor flushes and closes it on return, before the caller
    // starts the program that reads it.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(xml.toUtf8());
    return path;
}

// The ffmpeg program doing what clipwright does for one clip and preset.
QStringList PeerCommand(const QString &source, const QString &output, const ExportPreset &preset,
                        FrameSize size, int rateNum, int rateDen)
{
    // The rate is changed before scaling, so frames that fps drops are never scaled. It is passed
    // as a fraction, which keeps a rate such as 30000/1001 exact.
    const QString video = QStringLiteral("fps=%1/%2,scale=%3:%4:flags=bicubic,format=yuv420p,"
                                         "setsar=1")
                              .arg(rateNum)
                              .arg(rateDen)
                              .arg(size.width)
                              .arg(size.height);
    // first_pts=0 pads or trims the start of the sound so that it begins at time zero.
    const QString audio = QStringLiteral("aresample=%1:async=1:first_pts=0,"
                                         "aformat=sample_fmts=fltp:channel_layouts=stereo")
                              .arg(kAudioSampleRate);
    // Order matters to ffmpeg: -ss and -t stand before -i and so apply to reading the source,
    // while everything after it applies to the output, whose path comes last. The program name is
    // the first element because Bench::run takes a whole command line. The video rates get a k
    // suffix, being in kilobits; the audio rate is passed as plain bits per second.
    return {QStringLiteral("ffmpeg"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-ss"),
            Number(kBegin),
            QStringLiteral("-t"),
            Number(kEnd - kBegin),
            QStringLiteral("-i"),
            source,
            QStringLiteral("-vf"),
            video,
            QStringLiteral("-af"),
            audio,
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QString::fromLatin1(kEncoderSpeed),
            QStringLiteral("-profile:v"),
            QString::fromLatin1(preset.profile),
            QStringLiteral("-level:v"),
            QString::fromLatin1(preset.level),
            QStringLiteral("-crf"),
            QString::number(preset.crf),
            QStringLiteral("-maxrate"),
            QStringLiteral("%1k").arg(preset.videoMaxRate),
            QStringLiteral("-bufsize"),
            QStringLiteral("%1k").arg(preset.videoBufSize),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QString::number(preset.audioBitRate),
            QStringLiteral("-f"),
            QStringLiteral("ipod"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString clipwright =
        QCoreApplication::applicationDirPath() + QStringLiteral("/clipwright");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // The width and height must agree with the size written in make, as the output size is worked
    // out from them and not read from the file. The make list lacks the output path, which is
    // appended when the clip is generated.
    struct Source
    {
        const char *name;
        QString path;
        int width;
        int height;
        QStringList make;
    };
    // Shared by both clips and as long as their pictures, so sound covers the whole kept span.
    const QString tone = QStringLiteral("sine=f=440:d=60:sample_rate=48000");
    Source sources[] = {
        {"h264_1080p",
         dir.path() + QStringLiteral("/phone.mov"),
         1920,
         1080,
         {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=60"), QStringLiteral("-f"),
          QStringLiteral("lavfi"), QStringLiteral("-i"), tone, QStringLiteral("-c:v"),
          QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
          QStringLiteral("aac")}},
        {"mjpeg_640x480",
         dir.path() + QStringLiteral("/camera.avi"),
         640,
         480,
         {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc2=size=640x480:rate=30:duration=60"), QStringLiteral("-f"),
          QStringLiteral("lavfi"), QStringLiteral("-i"), tone, QStringLiteral("-c:v"),
          QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("4"),
          QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
    };
    for (Source &source : sources) {
        out << "making " << source.name << "...\n";
        // Without the flush the line could stay in the stream's buffer until after the slow encode
        // it announces.
        out.flush();
        if (!Ffmpeg(source.make + QStringList{source.path})) {
            Bench::fail(
                QStringLiteral("could not make %1 with ffmpeg").arg(QLatin1String(source.name)));
            return Bench::exitStatus();
        }
    }

    for (const Source &source : sources) {
        for (const ExportPreset &preset : kExportPresets) {
            const FrameSize size = FitFrameSize(source.width, source.height, preset);
            // Starts from the 30 frames per second at which both clips are generated; FitFrameRate
            // then adapts the pair to the preset before it goes to PeerCommand.
            int rateNum = 30;
            int rateDen = 1;
            FitFrameRate(rateNum, rateDen, preset);
            // Both names are reused by every round and preset, so each run meets an earlier
            // output; the peer has -y to overwrite its own.
            const QString ours = dir.path() + QStringLiteral("/ours.m4v");
            const QString peer = dir.path() + QStringLiteral("/peer.m4v");
            // Unpacks the type into four characters, highest byte first: 0x41424344 would give
            // "ABCD". The fifth element ends the string for QString::fromLatin1.
            char code[5] = {char(preset.type >> 24), char(preset.type >> 16),
                            char(preset.type >> 8), char(preset.type), 0};
            const QString taskPath = WriteTask(dir.path(), source.path, ours, code);
            const QStringList peerCommand =
                PeerCommand(source.path, peer, preset, size, rateNum, rateDen);
            const QStringList oursCommand{clipwright, taskPath};
            // Each side starts a fresh process, so start-up counts for both. The lambdas hold
            // references to this iteration's command lists, which outlive the call.
            const Bench::Rounds rounds = Bench::alternate([&] { return Bench::run(oursCommand); },
                                                          [&] { return Bench::run(peerCommand); });
            const QString name = QStringLiteral("clipwright_%1_%2")
                                     .arg(QLatin1String(source.name), QLatin1String(preset.name));
            Bench::printFigure(name, rounds, 1.05, {.note = QStringLiteral("peer: ffmpeg")});
            // Takes a second figure from the same rounds, so processor time costs no further
            // encodes.
            Bench::printFigure(name + QStringLiteral("_cpu"), rounds, 1.05,
                               {.note = QStringLiteral("processor time; peer: ffmpeg"),
                                .quantity = Bench::Quantity::CpuSeconds});
        }
    }
    return Bench::exitStatus();
}
