/*
 * Builds a small window whose three buttons call straight into the document controller, and ends
 * the program when the window is closed with no album open. The window keeps no state beyond the
 * controller pointer, and it does not close itself when a button is clicked.
 */
#include "StartChooser.h"

#include "CommonFunctions.h"
#include "OVSDocumentController.h"
#include "Resources.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

StartChooser::StartChooser(OVSDocumentController *controller) : controller(controller)
{
    setObjectName(QStringLiteral("startWindow"));
    setWindowTitle(GetApplicationDisplayName());
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(GetApplicationDisplayName(), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 6);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto *open = new QPushButton(LocalizedString(QStringLiteral("OpenAlbum")), this);
    open->setObjectName(QStringLiteral("buttonOpen"));
    auto *create = new QPushButton(LocalizedString(QStringLiteral("NewAlbum")), this);
    create->setObjectName(QStringLiteral("buttonNew"));
    auto *quit = new QPushButton(LocalizedString(QStringLiteral("Quit")), this);
    layout->addWidget(open);
    layout->addWidget(create);
    layout->addWidget(quit);
    connect(open, &QPushButton::clicked, controller, &OVSDocumentController::actionOpenDocument);
    connect(create, &QPushButton::clicked, controller, &OVSDocumentController::actionNewDocument);
    connect(quit, &QPushButton::clicked, controller, &OVSDocumentController::terminate);
    setMinimumWidth(320);
}

void StartChooser::closeEvent(QCloseEvent *event)
{
    // The album check happens now, but terminate runs from the event loop after this handler has
    // returned. With the controller as the timer's context, the call is dropped if the controller
    // is destroyed first.
    event->accept();
    // Closing the only window of the application with no album open ends it.
    if (controller && controller->documents().isEmpty())
        QTimer::singleShot(0, controller, &OVSDocumentController::terminate);
}
