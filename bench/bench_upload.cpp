// Uploads of 100 generated 12-megapixel JPEGs, without resizing, to the Flickr and online album
// stand-ins on loopback (HTTPS), in rounds taken in turns with one curl making the same
// multipart posts (--next between them, pre-signed, the same certificate): like ours, one
// process and a new connection for each post, as the stand-ins close each after its reply.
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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString kKey = QStringLiteral("9a0554259914a86fb9e7eb014e4e5d52");
const QString kSecret = QStringLiteral("000005fab4534d05");

// One curl for all the posts; a post the stand-in refuses fails it.
Bench::Measure curl(const QList<QStringList> &posts)
{
    QStringList command{QStringLiteral("curl")};
    for (const QStringList &post : posts) {
        if (command.size() > 1)
            command << QStringLiteral("--next");
        // No "Expect: 100-continue": the stand-ins never send the interim reply, and curl
        // would wait a second for it on every post.
        command << QStringLiteral("-s") << QStringLiteral("-f") << QStringLiteral("-H")
                << QStringLiteral("Expect:") << QStringLiteral("-o") << QStringLiteral("/dev/null")
                << post;
    }
    return Bench::run(command);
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
    const QString url = standIn.base() + QStringLiteral("/services/upload/");
    const Bench::Side peer = [&] {
        QList<QStringList> posts;
        for (const QString &photo : photos) {
            const auto fields =
                OAuthSigner::sign("POST", url,
                                  {{QStringLiteral("is_public"), QStringLiteral("1")},
                                   {QStringLiteral("is_friend"), QStringLiteral("0")},
                                   {QStringLiteral("is_family"), QStringLiteral("0")},
                                   {QStringLiteral("description"), QString()},
                                   {QStringLiteral("tags"), QString()}},
                                  kKey, kSecret, token, secret);
            QStringList arguments{QStringLiteral("--cacert"), standIn.certificate()};
            for (const auto &[name, value] : fields)
                arguments << QStringLiteral("-F") << name + QLatin1Char('=') + value;
            arguments << QStringLiteral("-F") << QStringLiteral("photo=@") + photo << url;
            posts.append(arguments);
        }
        return curl(posts);
    };
    return Bench::alternate(ours, peer);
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
    const QString cacert = site.certificate();
    QList<QStringList> posts;
    for (int i = 0; i < photos.size(); ++i) {
        posts.append({QStringLiteral("--cacert"), cacert, QStringLiteral("-F"),
                      QStringLiteral("token=tk1"), QStringLiteral("-F"),
                      QStringLiteral("album=BENCH"), QStringLiteral("-F"),
                      QStringLiteral("filename=") + QFileInfo(photos[i]).fileName(),
                      QStringLiteral("-F"), QStringLiteral("isfullsize=1"), QStringLiteral("-F"),
                      QStringLiteral("photofile=@") + photos[i],
                      site.base() + QStringLiteral("/service/uploadphoto.php")});
        posts.append(
            {QStringLiteral("--cacert"), cacert,
             site.base() + QStringLiteral("/websync2/updatephoto/?token=tk1&album=BENCH&photoid=%1")
                               .arg(i + 1)});
    }
    return Bench::alternate(ours, [&] { return curl(posts); });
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
                       1.0, {.note = QStringLiteral("peer: one curl, --next between the posts")});
    Bench::printFigure(QStringLiteral("online_album_upload_%1").arg(count),
                       onlineAlbum(photos, dir.path()), 1.0,
                       {.note = QStringLiteral("peer: one curl, --next between the posts")});
    return Bench::exitStatus();
}
