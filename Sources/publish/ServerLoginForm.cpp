/*
 * Builds a form of two stacked pages, FTP and HTTP, with a radio button for each. The constructor
 * creates all the widgets; from then on showFTP and showHTTP move the checked button and the
 * visible page together, and the user's clicks go through them as well. serverMode reads the
 * button group alone, so changing the page without its button would make it report the wrong
 * protocol.
 */
#include "publish/ServerLoginForm.h"

#include "platform/Resources.h"
#include "publish/FTPLoginManager.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QString::fromLatin1(key));
}

} // namespace

ServerLoginForm::ServerLoginForm(QWidget *parent, std::function<void()> updateFTPURL)
    : QWidget(parent), modes(new QButtonGroup(this)), pages(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *choice = new QHBoxLayout;
    // The ids serve both as the mode numbers and as the page indexes, so the pages must be added
    // in this order.
    for (const auto &[id, key] : {std::pair{0, "ServerModeFTP"}, std::pair{1, "ServerModeHTTP"}}) {
        auto *cell = new QRadioButton(text(key), this);
        modes->addButton(cell, id);
        choice->addWidget(cell);
    }
    choice->addStretch();
    layout->addLayout(choice);
    // idClicked comes from clicks, not from setChecked, so the show functions do not call
    // themselves back through it.
    connect(modes, &QButtonGroup::idClicked, this, [this](int mode) {
        if (mode == 1)
            showHTTP();
        else
            showFTP();
    });

    auto *ftpPage = new QWidget;
    ftpRows = new QFormLayout(ftpPage);
    // The order matters: ftpFields hands the fields on in it, and index 2 is the one masked as a
    // password.
    const char *ftpLabels[4] = {"ServerAddress", "LoginName", "Password", "Directory"};
    for (int n = 0; n < 4; ++n) {
        ftp[n] = new QLineEdit(ftpPage);
        ftpRows->addRow(text(ftpLabels[n]), ftp[n]);
    }
    ftp[2]->setEchoMode(QLineEdit::Password);
    // Must follow the loop above, because the field pointers are copied into the list here.
    favorites = new FTPLoginManager(parent, ftpFields(), std::move(updateFTPURL));
    auto *save = new QPushButton(text("SaveAsFavorite"), ftpPage);
    connect(save, &QPushButton::clicked, favorites, &FTPLoginManager::actionAddToFavoriteName);
    auto *favoriteRow = new QHBoxLayout;
    favoriteRow->addWidget(favorites->popUpButtonFavoriteServer());
    favoriteRow->addWidget(save);
    favoriteRow->addStretch();
    ftpRows->addRow(favoriteRow);
    pages->addWidget(ftpPage);

    auto *httpPage = new QWidget;
    auto *httpRows = new QFormLayout(httpPage);
    const char *httpLabels[3] = {"ServerWebAddress", "LoginName", "Password"};
    for (int n = 0; n < 3; ++n) {
        http[n] = new QLineEdit(httpPage);
        httpRows->addRow(text(httpLabels[n]), http[n]);
    }
    http[2]->setEchoMode(QLineEdit::Password);
    pages->addWidget(httpPage);
    layout->addWidget(pages);
    // Comes last, as it needs both buttons and pages to exist.
    showFTP();
}

int ServerLoginForm::serverMode() const
{
    // With no button checked the id is -1, which counts as FTP.
    return modes->checkedId() == 1 ? 1 : 0;
}

void ServerLoginForm::showFTP()
{
    modes->button(0)->setChecked(true);
    pages->setCurrentIndex(0);
}

void ServerLoginForm::showHTTP()
{
    modes->button(1)->setChecked(true);
    pages->setCurrentIndex(1);
}
