#pragma once
// The login environment: who is logged in where, read from a config file
// (INI) and command-line options by the host at start.
//
// [server] host, port, token
// [database] url          (sqlite:/path/file.db, sqlite:///path/file.db or
//                          postgresql://user[:password]@host:port/db; the
//                          rules are platform/DbUrl.h)
// [login] company, branch, branchName, user
// [pictures] product      (edit mask for product codes)

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

enum class TPictType { ProductCode = 0 };

namespace Orvand {

struct Environment
{
    QString webUrl = QStringLiteral("127.0.0.1");
    int webPort = 8431;
    QString token;
    QString databaseUrl;
    QString company = QStringLiteral("01");
    QString branch;
    QString branchName;
    QString user = QStringLiteral("clerk");
    QString productPicture;
};

Environment &environment();
// An option's name without the dashes ("server-port") and its value, as the
// command line gave them, in their order.
using Options = QList<QPair<QString, QString>>;
// Reads FILE (when not empty) then applies options such as server-host,
// server-port, db, company, branch, branch-name, user, token. Returns false
// with a message for an unreadable file, an unknown option or a bad value.
// Options win over the file; a later option over an earlier one.
// Checked values: the port is a whole number 1..65535; the database URL, when
// given, is one DbUrl reads; the branch code has at most 4 characters; host
// and company are not blank. On any error the environment is left exactly as
// it was.
bool load(const QString &configFile, const Options &options, QString *error);
// The INI text of a config file as "section/key" -> value. False with a
// message naming the line for a malformed one (*values then untouched).
bool parseIni(QByteArrayView text, QMap<QString, QString> *values, QString *why);
// Names of the options load() takes, without the leading dashes.
QStringList optionNames();
// What the option sets, in Portuguese (for --help); empty for an unknown name.
QString optionDescription(const QString &name);
// Back to the built-in defaults.
void reset();

QString WebURL();
int WebPort();
QString DBPict(TPictType kind);
QString EmprProc();
QString FiliProc();
QString NomeFiliProc();

} // namespace Orvand
