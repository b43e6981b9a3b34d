#pragma once

#include <QString>
#include <QUrl>

// How the dialogs show and open the URLs that signed descriptors carry (locations, release notes, links in
// notes).

// The URL as the user sees and copies it: pretty-decoded, never with its password.
QString shownUrl(const QUrl &url);

// The text of a location link: the URL's host, fully decoded; empty when it has none.
QString locationLinkText(const QUrl &url);

// The target of a location link: the whole URL as text, without its password.
QString locationLinkTarget(const QUrl &url);

// Opens the link in the system's browser when it is an http or https URL; anything else (file, custom
// schemes, javascript, relative links) is refused with a warning in the log. True when it was handed on.
bool openWebLink(const QString &link);
