/*
 * Connects the crop and adjust sheets and the Photo menu to the album. A command checks the album,
 * loads the current photo into the window's sheet and shows it; when the sheet ends with 0, its
 * result is packed into an image function and given to EditedCopy::make. The sheets stay with the
 * window between uses, so the end handlers look the same sheet up again to read the result.
 * Callbacks that run later hold guarded pointers, because the album may be gone by then.
 */
#include "app/edit/EditSheets.h"

#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/edit/AdjustImageWindow.h"
#include "app/edit/CropImageWindow.h"
#include "app/edit/EditedCopy.h"
#include "app/edit/MetadataCommands.h"
#include "app/edit/PhotoToolsPane.h"
#include "platform/Resources.h"
#include "store/ImageFileOperations.h"

#include <QMenu>
#include <QPointer>

namespace EditSheets {
namespace {

// Searches the window's direct children by type and makes the sheet on a miss with the window as
// its parent. The window thus owns it, and later calls find the same sheet with its state.
template <typename Window> Window *sheetOf(OVSDocument &document)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return nullptr;
    auto *sheet = window->findChild<Window *>(QString(), Qt::FindDirectChildrenOnly);
    return sheet ? sheet : new Window(window);
}

// The current photo's path, or empty when the command does nothing.
QString commandPhoto(OVSDocument &document)
{
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return {};
    return document.getCurrentFilePath();
}

// The common path of both commands; the two function pointers supply the sheet and what happens at
// its end.
template <typename Window>
void runSheet(OVSDocument &document, Window *(*sheetOfDocument)(OVSDocument &),
              void (*end)(OVSDocument &, int))
{
    const QString photo = commandPhoto(document);
    // The photo is asked for first, so a refused command does not create a sheet.
    Window *sheet = photo.isEmpty() ? nullptr : sheetOfDocument(document);
    if (!sheet)
        return;
    sheet->initWithImageFile(photo);
    // The sheet ends long after this function has returned, so a plain reference could dangle.
    QPointer<OVSDocument> self(&document);
    sheet->beginSheet(document.docWindow(), [self, end](int returnCode) {
        if (self)
            end(*self, returnCode);
    });
}

void buildPhotoMenu(OVSDocument &document, AlbumPanes &panes)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    QMenu *menu = window->menuTitled(LocalizedString(QStringLiteral("MenuPhoto")));
    QPointer<OVSDocument> album(&document);
    QPointer<AlbumPanes> pane(&panes);
    // A null key adds a separator and returns before run is used, which is why an empty function
    // may go with it. Otherwise the key serves as both the title's lookup key and the action's
    // object name.
    const auto add = [&](const char *key, std::function<void(OVSDocument &, AlbumPanes &)> run) {
        if (!key) {
            menu->addSeparator();
            return;
        }
        QAction *action = menu->addAction(LocalizedString(QLatin1String(key)));
        action->setObjectName(QLatin1String(key));
        // The window is the connection's context, so the connection ends with it. run is captured
        // by value because it outlives this call.
        QObject::connect(action, &QAction::triggered, window, [album, pane, run] {
            if (album && pane)
                run(*album, *pane);
        });
    };
    // These two adapters give pane commands and document functions the one signature that add
    // expects.
    const auto command = [](TBCommand c) {
        return [c](OVSDocument &, AlbumPanes &p) { p.performCommand(c); };
    };
    const auto onDocument = [](void (*run)(OVSDocument &)) {
        return [run](OVSDocument &d, AlbumPanes &) { run(d); };
    };
    add("RotateLeft", command(TBCommand::RotateLeft));
    add("RotateRight", command(TBCommand::RotateRight));
    add("MoveToTrash", command(TBCommand::MoveToTrash));
    add(nullptr, {});
    add("BWEffect", onDocument(&EditedCopy::actionBWEffect));
    add("SepiaEffect", onDocument(&EditedCopy::actionSepiaEffect));
    add("EnhanceImage", onDocument(&EditedCopy::actionEnhanceImage));
    add("CropImage", onDocument(&actionCropImage));
    add("AdjustImage", onDocument(&actionAdjustImage));
    add("ShowImageProcess", onDocument(&PhotoToolsPane::actionShowImageProcess));
    add(nullptr, {});
    add("EXIFTools", onDocument(&MetadataCommands::actionDoEXIFTools));
}

} // namespace

CropImageWindow *cropWindow(OVSDocument &document)
{
    return sheetOf<CropImageWindow>(document);
}

AdjustImageWindow *adjustWindow(OVSDocument &document)
{
    return sheetOf<AdjustImageWindow>(document);
}

void actionCropImage(OVSDocument &document)
{
    runSheet(document, &cropWindow, &didCropImage);
}

void didCropImage(OVSDocument &document, int returnCode)
{
    CropImageWindow *sheet = cropWindow(document);
    // The current item is checked again, since this runs later than the command that opened the
    // sheet.
    if (!sheet || returnCode != 0 || document.currentItemID() <= 0)
        return;
    // Read now and captured by value: the job runs after this function has returned and must not
    // reach into the sheet.
    const QRectF rect = sheet->rectSelection();
    EditedCopy::make(document, [rect](const FileSource &source, const QString &destination) {
        return IPCropImage(source, destination, rect);
    });
}

void actionAdjustImage(OVSDocument &document)
{
    runSheet(document, &adjustWindow, &didAdjustImage);
}

void didAdjustImage(OVSDocument &document, int returnCode)
{
    AdjustImageWindow *sheet = adjustWindow(document);
    if (!sheet || returnCode != 0 || document.currentItemID() <= 0)
        return;
    // The closure holds the three tables itself, so the pointers passed to IPAdjustImage do not
    // depend on the sheet while the job runs.
    EditedCopy::make(document, [red = sheet->tableRed(), green = sheet->tableGreen(),
                                blue = sheet->tableBlue()](const FileSource &source,
                                                           const QString &destination) {
        return IPAdjustImage(source, destination, red.data(), green.data(), blue.data());
    });
}

void install()
{
    // Only callbacks are handed over here; the sheets and the menu are made later, for a given
    // album.
    PhotoToolsPane::setCropOpener(&actionCropImage);
    PhotoToolsPane::setAdjustOpener(&actionAdjustImage);
    AlbumPanes::registerPane(QStringLiteral("PhotoMenu"), buildPhotoMenu);
}

} // namespace EditSheets
