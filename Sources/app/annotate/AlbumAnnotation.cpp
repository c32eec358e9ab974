/*
 * Sets up the annotation object of an album window and holds the helpers its commands share.
 * install() registers a pane factory and several commands with AlbumPanes; the factory makes the
 * object, whose constructor creates the panels, note tab and menus and then connects them to the
 * model and the search field. Registered commands don't hold the object: they find it again
 * through of() each time they run. The item helpers decide which item IDs a command works on.
 */
#include "app/annotate/AlbumAnnotation.h"

#include "app/annotate/AnnotationKeys.h"
#include "app/annotate/NotePanels.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/widgets/OVSSearchField.h"
#include "store/DataListHandle.h"

#include <QLineEdit>
#include <QPointer>

using namespace AnnotationKeys;

void AlbumAnnotation::install()
{
    AlbumPanes::registerPane(QStringLiteral("Annotation"),
                             [](OVSDocument &document, AlbumPanes &panes) {
                                 // A second call for the same album makes nothing. The new object
                                 // needs no owner here, as its constructor makes it a child of
                                 // panes.
                                 if (!of(document))
                                     new AlbumAnnotation(document, panes);
                             });
    // Wraps a member function without arguments as a command factory. The QPointer turns null when
    // the document is destroyed, so a command that outlives its album does nothing.
    const auto command = [](void (AlbumAnnotation::*run)()) {
        return [run](OVSDocument &document, AlbumPanes &) -> std::function<void()> {
            QPointer<OVSDocument> album(&document);
            return [album, run] {
                if (AlbumAnnotation *annotation = album ? of(*album) : nullptr)
                    (annotation->*run)();
            };
        };
    };
    // The star commands pass an argument, which the wrapper above cannot do, so they repeat its
    // pattern.
    AlbumPanes::registerCommand(TBCommand::AddStar, [](OVSDocument &document, AlbumPanes &) {
        QPointer<OVSDocument> album(&document);
        return std::function<void()>([album] {
            if (AlbumAnnotation *annotation = album ? of(*album) : nullptr)
                annotation->markStar(true);
        });
    });
    AlbumPanes::registerCommand(TBCommand::RemoveStar, [](OVSDocument &document, AlbumPanes &) {
        QPointer<OVSDocument> album(&document);
        return std::function<void()>([album] {
            if (AlbumAnnotation *annotation = album ? of(*album) : nullptr)
                annotation->markStar(false);
        });
    });
    AlbumPanes::registerCommand(TBCommand::RevealFile,
                                command(&AlbumAnnotation::actionShowAllFilesInFinder));
    AlbumPanes::registerCommand(
        TBCommand::ArrangeByCaptureTime, [](OVSDocument &document, AlbumPanes &) {
            QPointer<OVSDocument> album(&document);
            return std::function<void()>([album] {
                if (AlbumAnnotation *a = album ? of(*album) : nullptr)
                    a->doArrangePhotosByKey(QStringLiteral("CaptureDate"), true);
            });
        });
}

// Finds the object by type among the direct children of the panes, so it relies on the
// constructor's choice of parent. Null when the document has no panes or the object isn't made
// yet.
AlbumAnnotation *AlbumAnnotation::of(OVSDocument &document)
{
    AlbumPanes *panes = AlbumPanes::of(document);
    return panes ? panes->findChild<AlbumAnnotation *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

AlbumAnnotation::AlbumAnnotation(OVSDocument &document, AlbumPanes &panes)
    : QObject(&panes), document(document), panes(panes)
{
    AlbumWindow *window = document.docWindow();
    panelNoteEdit = new NoteEditPanel(window);
    panelNoteReplace = new NoteReplacePanel(window);
    panelNoteReplace->setWindowTitle(text("ReplaceNotes"));
    panelFileRename = new NoteReplacePanel(window);
    panelFileRename->setObjectName(QStringLiteral("panelFileRename"));
    panelFileRename->setWindowTitle(text("RenameFiles"));
    panelFileRenameByAppendingNumbers = new FileRenamePanel(window);
    buildNoteTab();
    buildMenus();
    connect(&panes, &AlbumPanes::starNeedsRefresh, this, &AlbumAnnotation::checkStar);
    connect(&panes, &AlbumPanes::coverPhotoNeedsRefresh, this, &AlbumAnnotation::checkCoverPhoto);
    connect(&panes, &AlbumPanes::keywordsNeedRefresh, this, &AlbumAnnotation::refreshKeywords);
    // A new current item changes what the star, the cover box and the keywords show; a mere
    // selection change refreshes the keywords alone.
    connect(&document.model(), &AlbumModel::currentItemChanged, this, [this] {
        checkStar();
        checkCoverPhoto();
        refreshKeywords();
    });
    connect(&document.model(), &AlbumModel::selectionChanged, this,
            &AlbumAnnotation::refreshKeywords);
    if (window && window->fieldSearch()) {
        OVSSearchField *field = window->fieldSearch();
        connect(field, &QLineEdit::returnPressed, this, &AlbumAnnotation::actionSearch);
        // Clearing the field searches at once with the empty text, while other typing waits for
        // Return.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &typed) {
            if (typed.isEmpty())
                actionSearch();
        });
    }
    // The signals connected above report later changes only, so the controls get their first state
    // here.
    listFavoriteKeywordsGroup();
    checkStar();
    checkCoverPhoto();
}

// True means the caller must stop. The tests run in order and end at the first that applies, so
// the busy check is reached only with a writable album that has a list.
bool AlbumAnnotation::refused()
{
    return document.refusedAsReadOnly() || !document.dataListHandle() || document.refusedAsBusy();
}

QList<int> AlbumAnnotation::allItems() const
{
    QList<int> ids;
    // Item IDs run from 1 to the count: three items give 1, 2, 3. Without a list the result is
    // empty.
    const int count = document.dataListHandle() ? document.dataListHandle()->getItemCount() : 0;
    for (int id = 1; id <= count; ++id)
        ids.append(id);
    return ids;
}

QList<int> AlbumAnnotation::selectionOrAll() const
{
    const QList<int> selection = document.selectedItems();
    // A single selected item counts as no selection: with 20 items, one selected gives all 20, two
    // selected give those two.
    return selection.size() > 1 ? selection : allItems();
}

QList<int> AlbumAnnotation::rangeItems(int range) const
{
    // Range 1 is the selection as it stands, even when it holds one item or none; any other value
    // means the whole album.
    return range == 1 ? document.selectedItems() : allItems();
}
