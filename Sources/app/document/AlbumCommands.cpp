/*
 * Runs a TBCommand for one album window, looking first among the functions set for that window and
 * then in a fixed table of built-ins. Several built-ins only tell the user that the command is not
 * available, until a function is set in their place. Star and reveal work on the document's
 * current item. The album actions sheet is built when first needed, and its buttons call back into
 * the album's panes.
 */
#include "app/document/AlbumCommands.h"

#include "app/AlbumServices.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"
#include "store/AlbumFolders.h"
#include "store/DataListHandle.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Run = void (*)(AlbumCommands &, OVSDocument &, AlbumPanes &);
// The function is a plain pointer, so a table entry can be a lambda only if it captures nothing;
// what it works on arrives through the three parameters.
struct BuiltIn
{
    TBCommand command;
    Run run;
};

void notAvailable(AlbumCommands &, OVSDocument &document, AlbumPanes &)
{
    // Commands whose parts are not built yet say so rather than doing nothing.
    AlbumServices::showNotAvailable(&document);
}

} // namespace

QList<TBMenuEntry> AlbumCommands::contextMenuEntries()
{
    using E = TBMenuEntry;
    // Every entry needs a command value, so the separators and the "OpenWith" entry repeat AddStar
    // as filler. A lookup by command alone would therefore match several entries; the kind has to
    // be checked too.
    return {
        {E::Star, "Star", TBCommand::AddStar},
        {E::Separator, nullptr, TBCommand::AddStar},
        {E::OpenWith, "OpenWith", TBCommand::AddStar},
        {E::RevealFile, "RevealJpegFileInFinder", TBCommand::RevealFile},
        {E::Separator, nullptr, TBCommand::AddStar},
        {E::Command, "Copy", TBCommand::Copy},
        {E::Command, "Paste", TBCommand::Paste},
        {E::Separator, nullptr, TBCommand::AddStar},
        {E::Command, "AlbumActions", TBCommand::AlbumActions},
        {E::Separator, nullptr, TBCommand::AddStar},
        {E::Command, "RotateLeft", TBCommand::RotateLeft},
        {E::Command, "RotateRight", TBCommand::RotateRight},
        {E::Command, "MoveToTrash", TBCommand::MoveToTrash},
        {E::Separator, nullptr, TBCommand::AddStar},
        {E::Command, "ArrangeAllPhotosByCaptureTime", TBCommand::ArrangeByCaptureTime},
        {E::Separator, nullptr, TBCommand::AddStar},
        {E::Command, "ChangeBackgroundColor", TBCommand::ChangeBackgroundColor},
    };
}

// The panes are the Qt parent and delete this object. The document is held by reference and not
// owned, so it must stay alive as long as commands can run.
AlbumCommands::AlbumCommands(OVSDocument &document, AlbumPanes &panes)
    : QObject(&panes), document(document), panes(panes)
{
}

void AlbumCommands::setCommand(TBCommand command, std::function<void()> run)
{
    commands.insert(int(command), std::move(run));
}

// An empty function counts as not set, so setting one for a command brings its built-in back.
bool AlbumCommands::runSetCommand(TBCommand command)
{
    const auto it = commands.constFind(int(command));
    if (it == commands.constEnd() || !it.value())
        return false;
    it.value()();
    return true;
}

void AlbumCommands::performCommand(TBCommand command)
{
    if (runSetCommand(command))
        return;
    // Being static, the table is built once and shared by all album windows; the window's own
    // objects are passed in on each run. A command with neither a set function nor an entry here
    // does nothing.
    static const BuiltIn kBuiltIns[] = {
        {TBCommand::AlbumActions,
         [](AlbumCommands &, OVSDocument &, AlbumPanes &p) { p.actionShowAlbumActions(); }},
        {TBCommand::ChangeBackgroundColor,
         [](AlbumCommands &, OVSDocument &, AlbumPanes &p) { p.actionChangeUIStyle(); }},
        {TBCommand::RevealFile,
         [](AlbumCommands &c, OVSDocument &, AlbumPanes &) { c.revealFile(); }},
        {TBCommand::AddStar,
         [](AlbumCommands &c, OVSDocument &, AlbumPanes &) { c.setStar(true); }},
        {TBCommand::RemoveStar,
         [](AlbumCommands &c, OVSDocument &, AlbumPanes &) { c.setStar(false); }},
        {TBCommand::RotateLeft, notAvailable},
        {TBCommand::RotateRight, notAvailable},
        {TBCommand::MoveToTrash, notAvailable},
        {TBCommand::ArrangeByCaptureTime, notAvailable},
        {TBCommand::Copy, notAvailable},
        {TBCommand::Paste, notAvailable},
    };
    // The loop does not stop at a match, so a command may have only one entry; a second would run
    // as well.
    for (const BuiltIn &builtIn : kBuiltIns)
        if (builtIn.command == command)
            builtIn.run(*this, document, panes);
}

void AlbumCommands::revealFile()
{
    // The file is worked out from the album's folders, the current item's data type and values of
    // that item, read by key through the lambda. An empty result means there is nothing to reveal.
    const QString file =
        sideFileOf(AlbumFolders::forPackage(document.fileName()), panes.getDataTypeOfCurrentItem(),
                   [this](const QString &key) { return document.getCurrentItem(key); });
    if (!file.isEmpty())
        Workspace::revealFile(file);
}

void AlbumCommands::setStar(bool star)
{
    // A busy document, or a current item ID of 0 or less, leaves value and display untouched.
    if (document.isBusyNow() || document.currentItemID() <= 0)
        return;
    // The value is stored as the text "1" or "0", and written before the browser and the star
    // display are brought up to date.
    panes.setCurrentItemValue(QStringLiteral("Star"),
                              star ? QStringLiteral("1") : QStringLiteral("0"));
    if (TBBrowser *browser = panes.browser()) {
        browser->setItemStar(star, document.currentItemID());
        browser->redraw();
    }
    panes.refreshStar();
}

void AlbumCommands::showAlbumActions()
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    // The pointer turns null when the window deletes the panel, its child, so a later call builds
    // a new one instead of using a dead one.
    if (!panelAlbumActions) {
        auto *panel = new QDialog(window);
        panel->setObjectName(QStringLiteral("panelAlbumActions"));
        panel->setWindowTitle(LocalizedString(QStringLiteral("AlbumActions")));
        panel->setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(panel);
        struct Action
        {
            const char *titleKey;
            std::function<void()> run;
        };
        AlbumPanes *p = &panes;
        const Action actions[] = {
            {"AlbumInfo", [p] { p->actionShowAlbumInfo(); }},
            {"ArrangeAllPhotosByCaptureTime",
             [p] { p->performCommand(TBCommand::ArrangeByCaptureTime); }},
            {"ChangeBackgroundColor", [p] { p->actionChangeUIStyle(); }},
        };
        for (const Action &action : actions) {
            auto *button = new QPushButton(LocalizedString(QLatin1String(action.titleKey)), panel);
            // The action is copied into the connection because the array ends with this call, long
            // before a click.
            connect(button, &QPushButton::clicked, panel, [panel, run = action.run] {
                // The sheet closes first, so an action that opens a panel of its own does not do
                // so while this one still blocks the window.
                panel->close();
                run();
            });
            layout->addWidget(button);
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
        // Close has the reject role, so the box reports it through rejected, not accepted.
        connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);
        layout->addWidget(buttons);
        panelAlbumActions = panel;
        document.setPanelAlbumActions(panel);
    }
    panelAlbumActions->open();
}

void AlbumCommands::showAlbumInfo()
{
    if (AlbumWindow *window = document.docWindow())
        window->panelAlbumInfo()->open();
}
