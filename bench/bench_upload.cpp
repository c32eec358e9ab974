// Uploads of 100 generated 12-megapixel JPEGs, without resizing, to the Flickr and online album
// stand-ins on loopback (HTTPS), in rounds taken in turns with one curl making the same
// requests in the same order (--next between them, the same certificate): the probe, the
// online album's sign-in, upload list, compare, rebuild and sign-out around the multipart
// posts, which are pre-signed. Like ours, one process and a new connection for each request,
// as the stand-ins close each after its reply. Ours makes each next connection while it awaits
// the last reply; its requests still go one at a time, in the peer's order (checked).
// Usage: bench_upload [COUNT]   (default 100)
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "HttpsStandIn.h"
#include "platform/HttpRequest.h"
#include "platform/ImageCodec.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "publish/flickr/OAuthSigner.h"
#include "publish/flickr/OVSFlickr.h"
#include "publish/flickr/OVSFlickrKit.h"
#include "publish/websync/OVSWebSync2.h"
#include "publish/websync/OVSWebSyncKit.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

const QString kKey = QStringLiteral("9a0554259914a86fb9e7eb014e4e5d52");
const QString kNote = QStringLiteral("peer: one curl, the same requests, --next between them; ours "
                                     "connects each next one while awaiting the last reply");
const QString kSecret = QStringLiteral("000005fab4534d05");

// One curl for all the requests; one the stand-in refuses fails it.
Bench::Measure curl(const QList<QStringList> &requests)
{
    QStringList command{QStringLiteral("curl")};
    for (const QStringList &request : requests) {
        if (command.size() > 1)
            command << QStringLiteral("--next");
        // No "Expect: 100-continue": the stand-ins never send the interim reply, and curl
        // would wait a second for it on every post.
        command << QStringLiteral("-s") << QStringLiteral("-f") << QStringLiteral("-H")
                << QStringLiteral("Expect:") << QStringLiteral("-o") << QStringLiteral("/dev/null")
                << request;
    }
    return Bench::run(command);
}

QStringList get(const QString &cacert, const QString &url)
{
    return {QStringLiteral("--cacert"), cacert, url};
}

// A multipart post of the fields and a file part of the type ours gives it.
QStringList post(const QString &cacert, const QString &url,
                 const QList<QPair<QString, QString>> &fields, const QString &fileField = {},
                 const QString &file = {})
{
    QStringList arguments{QStringLiteral("--cacert"), cacert};
    for (const auto &[name, value] : fields)
        arguments << QStringLiteral("-F") << name + QLatin1Char('=') + value;
    if (!fileField.isEmpty())
        arguments << QStringLiteral("-F")
                  << fileField + QStringLiteral("=@") + file +
                         QStringLiteral(";type=application/octet-stream");
    arguments << url;
    return arguments;
}

// The requests of each run the stand-in logged, one line each, a run starting at its probe;
// what OAuth makes afresh for every request is left out.
QList<QStringList> runsOf(const HttpsStandIn &standIn)
{
    QList<QStringList> runs;
    for (const QJsonObject &entry : standIn.log()) {
        const QString method = entry.value(QStringLiteral("method")).toString();
        const QString path = entry.value(QStringLiteral("path")).toString();
        if (runs.isEmpty() || (method == QLatin1String("GET") && path == QLatin1String("/")))
            runs.append(QStringList());
        QString line = method + QLatin1Char(' ') + path;
        const QJsonObject params = entry.value(QStringLiteral("params")).toObject();
        for (auto it = params.begin(); it != params.end(); ++it) {
            line += QLatin1Char(' ') + it.key();
            if (!it.key().startsWith(QLatin1String("oauth_")))
                line += QLatin1Char('=') + it.value().toString();
        }
        const QJsonValue file = entry.value(QStringLiteral("file"));
        line += QLatin1Char(' ') + (file.isObject()
                                        ? file.toObject().value(QStringLiteral("name")).toString()
                                        : file.toString());
        runs.last().append(line);
    }
    return runs;
}

// Ours and the peer made the same requests in the same order in every run (the warm-up too);
// the first setUpRuns runs are the bench's own sign-in.
void checkSameRequests(Bench::Rounds &rounds, const HttpsStandIn &standIn, int setUpRuns)
{
    if (!rounds.ok())
        return;
    const QList<QStringList> runs = runsOf(standIn).mid(setUpRuns);
    const bool same = runs.size() == 2 * qsizetype(rounds.ours.size() + 1) &&
                      std::all_of(runs.begin(), runs.end(),
                                  [&](const QStringList &run) { return run == runs.first(); });
    rounds.check(same, QStringLiteral("ours and the peer made different requests"));
}

Bench::Rounds flickr(const QStringList &photos, const QString &folder)
{
    HttpsStandIn standIn(
        QStringLiteral("web/flickr_standin.py"),
        {QStringLiteral("--consumer-key"), kKey, QStringLiteral("--consumer-secret"), kSecret});
    OVSFlickrKit::setCaFile(standIn.certificate());
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(QString::fromLatin1(OVSFlickrKit::kAPIKeyKey), kKey);
    defaults.setString(QString::fromLatin1(OVSFlickrKit::kAPISecretKey), kSecret);
    defaults.setString(QString::fromLatin1(OVSFlickrKit::kBaseURLKey), standIn.base());
    defaults.setString(QString::fromLatin1(OVSFlickrKit::kUploadURLKey),
                       standIn.base() + QStringLiteral("/services/upload/"));
    defaults.setString(QString::fromLatin1(OVSFlickrKit::kWebURLKey), standIn.base());
    QString verifier;
    OVSFlickrKit::setURLOpener([&](const QUrl &url) {
        HttpRequest page(url);
        page.setCaFile(standIn.certificate());
        verifier = QRegularExpression(QStringLiteral("id=\"verifier\">([^<]+)<"))
                       .match(QString::fromUtf8(page.get().body))
                       .captured(1);
        return true;
    });
    QString token, secret;
    {
        OVSFlickrKit kit;
        kit.connect();
        kit.openAuthLink();
        kit.getToken(verifier);
        token = kit.token()->token;
        secret = kit.token()->secret;
    }
    OVSFlickr::Plan plan;
    plan.photosPath = folder;
    plan.albumPath = folder;
    plan.info.bResize = false;
    for (const QString &photo : photos)
        plan.photos.append({QFileInfo(photo).fileName(), QString(), QString()});
    const Bench::Side ours = [&] {
        int uploaded = 0;
        const Bench::Measure m =
            Bench::timed([&] { uploaded = OVSFlickr::runUploadJob(plan, {}, {}).uploaded; });
        return uploaded == photos.size() ? m
                                         : Bench::failed(QStringLiteral("flickr: %1 of %2 uploaded")
                                                             .arg(uploaded)
                                                             .arg(photos.size()));
    };
    // The peer's posts are signed before its clock starts, afresh each round.
    const QString cacert = standIn.certificate();
    const QString url = standIn.base() + QStringLiteral("/services/upload/");
    const Bench::Side peer = [&] {
        QList<QStringList> requests{get(cacert, standIn.base())};
        for (const QString &photo : photos) {
            const auto fields =
                OAuthSigner::sign("POST", url,
                                  {{QStringLiteral("is_public"), QStringLiteral("1")},
                                   {QStringLiteral("is_friend"), QStringLiteral("0")},
                                   {QStringLiteral("is_family"), QStringLiteral("0")},
                                   {QStringLiteral("description"), QString()},
                                   {QStringLiteral("tags"), QString()}},
                                  kKey, kSecret, token, secret);
            requests.append(post(cacert, url, fields, QStringLiteral("photo"), photo));
        }
        return curl(requests);
    };
    Bench::Rounds rounds = Bench::alternate(ours, peer);
    checkSameRequests(rounds, standIn, 1);
    return rounds;
}

Bench::Rounds onlineAlbum(const QStringList &photos, const QString &folder)
{
    HttpsStandIn site(QStringLiteral("web/album_site_standin.py"), {});
    OVSWebSyncKit::setCaFile(site.certificate());
    UserDefaults::standard().setString(QStringLiteral("Hosts.AlbumSite"), site.base());
    OVSWebSync2::Plan plan;
    plan.photosPath = folder;
    plan.albumPath = folder;
    plan.album = QStringLiteral("BENCH");
    plan.info.loginName = QStringLiteral("ann");
    plan.info.password = QStringLiteral("pw");
    plan.info.resize = false;
    for (const QString &photo : photos)
        plan.candidates.append({{QStringLiteral("File"), QFileInfo(photo).fileName()}});
    const Bench::Side ours = [&] {
        int uploaded = 0;
        const Bench::Measure m =
            Bench::timed([&] { uploaded = OVSWebSync2::runUpload(plan, {}, {}).uploadedCount; });
        return uploaded == photos.size()
                   ? m
                   : Bench::failed(QStringLiteral("online album: %1 of %2 uploaded")
                                       .arg(uploaded)
                                       .arg(photos.size()));
    };
    // The peer's upload list is made as ours makes its own, before its clock starts.
    QTemporaryDir listFolder;
    if (!OVSWebSync2::createUploadDatalist(plan, listFolder.path(), {}))
        return {.failure = QStringLiteral("online album: no upload list for the peer")};
    const QString cacert = site.certificate();
    const QString base = site.base();
    const QString service = base + QStringLiteral("/websync2/");
    const QList<QPair<QString, QString>> album{{QStringLiteral("token"), QStringLiteral("tk1")},
                                               {QStringLiteral("album"), QStringLiteral("BENCH")}};
    QList<QStringList> requests{
        get(cacert, base), get(cacert, service + QStringLiteral("login/?username=ann&password=pw")),
        post(cacert, base + QStringLiteral("/service/uploadplist.php"), album,
             QStringLiteral("plistfile"), listFolder.filePath(QStringLiteral("temp.plist"))),
        post(cacert, service + QStringLiteral("comparealbumdatalist/"),
             album + QList<QPair<QString, QString>>{
                         {QStringLiteral("direction"), QStringLiteral("upload")}})};
    for (int i = 0; i < photos.size(); ++i) {
        const QString name = QFileInfo(photos[i]).fileName();
        requests.append(post(
            cacert, base + QStringLiteral("/service/uploadphoto.php"),
            album +
                QList<QPair<QString, QString>>{{QStringLiteral("filename"), name},
                                               {QStringLiteral("isfullsize"), QStringLiteral("1")}},
            QStringLiteral("photofile"), photos[i]));
        requests.append(get(cacert, service + QStringLiteral("updatephoto/?token=tk1&album=BENCH"
                                                             "&photoid=%1")
                                                  .arg(i + 1)));
    }
    requests.append(get(cacert, service + QStringLiteral("updatealbum/?token=tk1&album=BENCH")));
    requests.append(get(cacert, service + QStringLiteral("logout/?token=tk1")));
    Bench::Rounds rounds = Bench::alternate(ours, [&] { return curl(requests); });
    checkSameRequests(rounds, site, 0);
    return rounds;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    QTemporaryDir dir;
    UserDefaults::useFile(dir.filePath(QStringLiteral("defaults.ini")));
    Keychain::useInMemoryStore(true);
    qputenv("HOME", dir.path().toUtf8());
    QList<QByteArray> pictures;
    for (int i = 0; i < 3; ++i)
        pictures.append(Bench::cameraLikeJpeg(QSize(4000, 3000), 90, i * 11));
    QStringList photos;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i + 1));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pictures.at(i % pictures.size()));
        photos.append(path);
    }
    Bench::printFigure(QStringLiteral("flickr_upload_%1").arg(count), flickr(photos, dir.path()),
                       1.0, {.note = kNote});
    Bench::printFigure(QStringLiteral("online_album_upload_%1").arg(count),
                       onlineAlbum(photos, dir.path()), 1.0, {.note = kNote});
    return Bench::exitStatus();
}
