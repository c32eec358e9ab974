// What the update window shows of the service's page: its title, its text and its web links,
// read in one pass, so that no page, however deeply it nests or however it is broken, costs
// more than its length to read or to show. A plain value; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

struct UpdatePage
{
    QString title; // white space simplified; empty when the page has none
    // Flat HTML of our own: the page's text escaped, a line break where a block ended, and
    // its http and https links (relative ones resolved against base) as the only markup.
    QString html;

    // The characters of text and link targets kept; the rest of a longer page is left out.
    static constexpr qsizetype kShownTextLimit = 64 * 1024;

    static UpdatePage read(const QByteArray &page, const QUrl &base = QUrl());
};
