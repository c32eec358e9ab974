// Phone pictures of 24-megapixel photos: each photo loaded into the crop view, the default
// selection of a 240 x 400 screen, the picture made and saved; beside one ImageMagick convert
// cropping and scaling the same rectangles, one photo after the other on one thread as ours, in
// rounds taken in turns. Both outputs must have the screen's size and agree to at least 30 dB
// PSNR.
// Usage: bench_phones [COUNT]   (default 200)
#include "BenchPictures.h"
#include "BenchSupport.h"
#include "platform/ImageCodec.h"
#include "publish/mobile/MobileGeometry.h"
#include "publish/mobile/MobilePictureView.h"
#include "publish/mobile/MobilePictureWindow.h"
#include "publish/mobile/PhoneList.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTemporaryDir dir;
    const QString photos = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    QDir().mkpath(dir.filePath(QStringLiteral("ours")));
    QDir().mkpath(dir.filePath(QStringLiteral("peer")));
    // Four distinct pictures, copied: decoding, not generating, is what is measured.
    QList<QByteArray> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.append(Bench::cameraLikeJpeg(QSize(6000, 4000), 90, i * 7));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = photos + QStringLiteral("/P%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(pictures.at(i % pictures.size()));
        paths.append(path);
    }

    MobilePictureWindow window(nullptr);
    window.show();
    QComboBox *vendors = window.vendorPopUp();
    vendors->setCurrentIndex(vendors->findText(QStringLiteral("Feature phones")));
    window.actionShowScreenSizeWhenSelectVendor();
    window.modelPopUp()->setCurrentIndex(
        window.modelPopUp()->findText(QStringLiteral("240 x 400")));
    window.actionShowScreenSizeWhenSelectModel();

    QList<QRect> rectangles;
    const QString ours = dir.filePath(QStringLiteral("ours/"));
    const QString peer = dir.filePath(QStringLiteral("peer/"));
    const Bench::Side oursSide = [&] {
        rectangles.clear();
        return Bench::timed([&] {
            for (const QString &path : paths) {
                window.setFilePath(path);
                MobilePictureView *view = window.pictureView();
                rectangles.append(MobileGeometry::CropSourceRect(
                    view->selectionRect(), view->zoomRate(), view->imageHeight()));
                window.makePicture(ours + QFileInfo(path).fileName());
            }
        });
    };
    // One convert for all the photos, on one thread as ours: each photo read, cut, scaled and
    // written in turn, so that no process start-up is counted per photo.
    const Bench::Side peerSide = [&] {
        QStringList command{QStringLiteral("/usr/bin/convert"), QStringLiteral("-limit"),
                            QStringLiteral("thread"), QStringLiteral("1")};
        for (int i = 0; i < paths.size(); ++i) {
            const QRect r = rectangles.value(i);
            const bool last = i + 1 == paths.size();
            if (!last)
                command << QStringLiteral("(");
            command << paths.at(i) << QStringLiteral("-crop")
                    << QStringLiteral("%1x%2+%3+%4")
                           .arg(r.width())
                           .arg(r.height())
                           .arg(r.x())
                           .arg(r.y())
                    << QStringLiteral("+repage") << QStringLiteral("-resize")
                    << QStringLiteral("240x400!") << QStringLiteral("-quality")
                    << QStringLiteral("75");
            const QString out = peer + QFileInfo(paths.at(i)).fileName();
            if (last)
                command << out;
            else
                command << QStringLiteral("-write") << out << QStringLiteral("+delete")
                        << QStringLiteral(")");
        }
        return Bench::run(command);
    };
    Bench::Rounds rounds = Bench::alternate(oursSide, peerSide);
    double worst = 1000;
    bool sized = true;
    for (const QString &path : paths.mid(0, 8)) {
        const QString name = QFileInfo(path).fileName();
        const QString a = ours + name;
        const QString b = peer + name;
        sized = sized && QImageReader(a).size() == QSize(240, 400) &&
                QImageReader(b).size() == QSize(240, 400);
        worst = std::min(worst, Bench::psnr(a, b));
    }
    rounds.check(sized, QStringLiteral("a picture is not of the screen's size"));
    rounds.check(worst >= 30, QStringLiteral("the pictures differ: %1 dB").arg(worst, 0, 'f', 1));
    Bench::printFigure(
        QStringLiteral("phone_pictures_%1_24mp").arg(count), rounds, 0.5,
        {.note =
             QStringLiteral("psnr_min=%1dB; peer: one convert, one thread").arg(worst, 0, 'f', 1)});
    return Bench::exitStatus();
}
