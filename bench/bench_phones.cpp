// Phone pictures of 24-megapixel photos: each photo loaded into the crop view, the default
// selection of a 240 x 400 screen, the picture made and saved; beside ImageMagick cropping and
// scaling the same rectangles in the same run. Both outputs must have the screen's size and
// agree to at least 30 dB PSNR.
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
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

double psnr(const QString &a, const QString &b)
{
    QProcess compare;
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("PSNR"), a,
                                              b, QStringLiteral("null:")});
    compare.waitForFinished(-1);
    return QString::fromLatin1(compare.readAllStandardError())
        .section(QLatin1Char(' '), 0, 0)
        .toDouble();
}

} // namespace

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
    const double ours = Bench::seconds([&] {
        for (const QString &path : paths) {
            window.setFilePath(path);
            MobilePictureView *view = window.pictureView();
            rectangles.append(MobileGeometry::CropSourceRect(
                view->selectionRect(), view->zoomRate(), view->imageHeight()));
            window.makePicture(dir.filePath(QStringLiteral("ours/")) + QFileInfo(path).fileName());
        }
    });
    const double peer = Bench::seconds([&] {
        for (int i = 0; i < paths.size(); ++i) {
            const QRect r = rectangles.at(i);
            Bench::run(
                {QStringLiteral("/usr/bin/convert"), paths.at(i), QStringLiteral("-crop"),
                 QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                 QStringLiteral("+repage"), QStringLiteral("-resize"), QStringLiteral("240x400!"),
                 QStringLiteral("-quality"), QStringLiteral("75"),
                 dir.filePath(QStringLiteral("peer/")) + QFileInfo(paths.at(i)).fileName()});
        }
    });
    double worst = 1000;
    for (const QString &path : paths.mid(0, 8)) {
        const QString name = QFileInfo(path).fileName();
        const QString a = dir.filePath(QStringLiteral("ours/")) + name;
        const QString b = dir.filePath(QStringLiteral("peer/")) + name;
        if (QImageReader(a).size() != QSize(240, 400) ||
            QImageReader(b).size() != QSize(240, 400)) {
            std::fprintf(stderr, "%s: wrong size\n", qPrintable(name));
            return 1;
        }
        worst = std::min(worst, psnr(a, b));
    }
    Bench::printFigure(QStringLiteral("phone_pictures_%1_24mp").arg(count), ours, peer, 0.5,
                       QStringLiteral("psnr_min=%1dB").arg(worst, 0, 'f', 1));
    return worst >= 30 ? Bench::exitStatus() : 1;
}
