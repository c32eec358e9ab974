/*
 * Decides when the start window appears and creates the controller's helpers on demand.
 * actionShowStartWindow() shows it without conditions, while showStartWindow() and
 * showStartWindow_() first ask OVSStartWindow::shouldShow(), giving it the auto-show setting and
 * the number of open albums. The window is made once, then hidden and shown again, with its recent
 * list refreshed at each showing.
 */
#include "app/document/AlbumCreation.h"
#include "app/document/ApplicationCommands.h"
#include "app/document/ControllerServices.h"
#include "app/document/OVSDocumentController.h"
#include "app/document/OVSStartWindow.h"

namespace {

// The cast holds because actionShowStartWindow() puts an OVSStartWindow there; a null pointer
// stays null, so callers check first.
OVSStartWindow *asStartWindow(const QPointer<QWidget> &window)
{
    return static_cast<OVSStartWindow *>(window.data());
}

} // namespace

QWidget *OVSDocumentController::startWindow() const
{
    return _startWindow;
}

void OVSDocumentController::actionShowStartWindow()
{
    if (!_startWindow)
        _startWindow = new OVSStartWindow(this);
    OVSStartWindow *window = asStartWindow(_startWindow);
    window->refreshRecentAlbumList();
    window->center();
    window->show();
    window->raise();
    window->activateWindow();
}

void OVSDocumentController::showStartWindow()
{
    // A window not made yet counts as auto-showing, so the very first showing is not held back.
    const bool autoShow = !_startWindow || asStartWindow(_startWindow)->isAutoShow();
    if (OVSStartWindow::shouldShow(OVSStartWindow::ShowRequest::OnActivationOrAlbumClose, autoShow,
                                   int(documents().size()),
                                   globalSearchWindow && globalSearchWindow->isVisible()))
        actionShowStartWindow();
}

void OVSDocumentController::showStartWindow_()
{
    const bool autoShow = !_startWindow || asStartWindow(_startWindow)->isAutoShow();
    // The search window is the one closing, so it is passed as not visible rather than asked.
    if (OVSStartWindow::shouldShow(OVSStartWindow::ShowRequest::OnGlobalSearchClose, autoShow,
                                   int(documents().size()), false))
        actionShowStartWindow();
}

void OVSDocumentController::hideStartWindow()
{
    if (_startWindow)
        _startWindow->hide();
}

void OVSDocumentController::actionGlobalSearch()
{
    emit globalSearchRequested();
}

void OVSDocumentController::actionSiteManager(bool listConnectionInfo)
{
    publishing().siteManagerShow(listConnectionInfo);
}

void OVSDocumentController::actionGPSSetup()
{
    maps().gpsSetupShow();
}

// Made at the first call and reused by later ones, as are the two helpers below.
AlbumCreation &OVSDocumentController::albumCreation()
{
    if (!_albumCreation)
        _albumCreation = new AlbumCreation(this);
    return *_albumCreation;
}

ControllerServices &OVSDocumentController::services()
{
    if (!_services)
        _services = new ControllerServices(this);
    return *_services;
}

ApplicationCommands &OVSDocumentController::commands()
{
    if (!_commands)
        _commands = new ApplicationCommands(this);
    return *_commands;
}
