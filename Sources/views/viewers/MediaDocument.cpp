/*
 * Holds a picture file's bytes and decodes them just to fill the label in the window, so a save
 * never goes through the decoded image. Reading has to come before makeWindowControllers, which
 * takes the title and the picture from what was read and does not look again. Save As runs from
 * the menu through the panel to saveTo and writeToFile, using the type the bytes were read under.
 */
#include "views/viewers/MediaDocument.h"

#include "platform/Resources.h"
#include "platform/WholeFile.h"
#include "views/viewers/SaveAsPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>

MediaDocument::MediaDocument() = default;

bool MediaDocument::readFromData(const QByteArray &data, const QString &type)
{
    // A document read from an empty file holds no bytes but still has a type name, so testing both
    // refuses a second read there too.
    if (!dataMedia.isEmpty() || !strType.isEmpty())
        return false;
    dataMedia = data;
    strType = type;
    return true;
}

bool MediaDocument::readFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so the error state is what tells a
    // cut-short read from a whole file.
    if (file.error() != QFileDevice::NoError)
        return false;
    if (!readFromData(bytes, QMimeDatabase().mimeTypeForFile(path).name()))
        return false;
    // Set after the bytes were accepted, so a refused second read leaves the first file's path
    // together with its bytes.
    filePath = QFileInfo(path).absoluteFilePath();
    return true;
}

QByteArray MediaDocument::dataOfType(const QString &type, bool *ok) const
{
    *ok = !strType.isEmpty() && type == strType;
    // An empty file of the right type also gives an empty array, so callers must go by ok and not
    // by the bytes.
    return *ok ? dataMedia : QByteArray();
}

bool MediaDocument::writeToFile(const QString &path, const QString &type) const
{
    bool ok = false;
    const QByteArray bytes = dataOfType(type, &ok);
    if (!ok)
        return false;
    return WholeFile::writeFile(path, bytes);
}

QMainWindow *MediaDocument::makeWindowControllers()
{
    if (window)
        return window;
    window = new QMainWindow;
    window->setObjectName(QStringLiteral("MediaDocument"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Ownership passes to the window here; until this call the document belongs to whoever made
    // it.
    setParent(window);
    window->setWindowTitle(QFileInfo(filePath).fileName());
    auto *area = new QScrollArea(window);
    area->setAlignment(Qt::AlignCenter);
    area->setFrameShape(QFrame::NoFrame);
    QPalette black = area->palette();
    black.setColor(QPalette::Window, Qt::black);
    area->setPalette(black);
    area->setBackgroundRole(QPalette::Window);
    area->setAutoFillBackground(true);
    _imageView = new QLabel;
    _imageView->setObjectName(QStringLiteral("imageView"));
    _imageView->setAlignment(Qt::AlignCenter);
    area->setWidget(_imageView);
    window->setCentralWidget(area);

    QMenu *file = window->menuBar()->addMenu(LocalizedString(QStringLiteral("MenuFile")));
    QAction *saveAs = file->addAction(LocalizedString(QStringLiteral("SaveAs")));
    saveAs->setShortcut(QKeySequence::SaveAs);
    connect(saveAs, &QAction::triggered, this, &MediaDocument::runSaveAsPanel);
    QAction *close = file->addAction(LocalizedString(QStringLiteral("Close")));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, window, &QWidget::close);

    // The size used when the bytes do not decode.
    QSize shown(320, 240);
    if (!dataMedia.isEmpty() && !strType.isEmpty()) {
        QImage image = QImage::fromData(dataMedia);
        if (!image.isNull()) {
            // Shown pixel for pixel, whatever resolution the file states.
            image.setDevicePixelRatio(1);
            _imageView->setPixmap(QPixmap::fromImage(image));
            // The scroll area does not resize its widget by default, so the label has to be given
            // the picture's size; a picture larger than the window then scrolls.
            _imageView->resize(image.size());
            shown = image.size();
        }
    }
    // The fixed limit serves when there is no primary screen. With 1920 x 1080 available the limit
    // is 1728 x 972: a 4000 x 3000 picture opens at that size, and a 50 x 40 one is raised to 200
    // x 150. The menu bar's height is added afterwards so that it takes nothing from the picture.
    QSize limit(1280, 900);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        limit = screen->availableGeometry().size() * 0.9;
    window->resize(shown.boundedTo(limit).expandedTo(QSize(200, 150)) +
                   QSize(0, window->menuBar()->sizeHint().height()));
    return window;
}

void MediaDocument::runSaveAsPanel()
{
    SaveAsPanel::run(window, filePath, [this](const QString &path) { saveTo(path); });
}

void MediaDocument::saveTo(const QString &path)
{
    // When nothing was read the type is empty, dataOfType refuses it, and the user gets the
    // failure report.
    SaveAsPanel::report(writeToFile(path, strType), path, window);
}
