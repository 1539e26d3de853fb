#include "data/serveraddress.h"

#include "data/absdatabase.h"
#include "data/ansistring.h"

#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

namespace {

// A libpq connection string value, quoted.
QString conninfoValue(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

TServerAddress ReadServerAddress(const std::string& uri, int connectTimeoutSeconds,
                                 int lockTimeoutMs) {
    const QString shown = FromAnsi(ServerDisplayName(uri));
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> parsed(
        PQconninfoParse(uri.c_str(), &error), PQconninfoFree);
    if (!parsed) {
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw EDatabaseError(
            ToAnsi(QStringLiteral("L'adresse du serveur « %1 » n'est pas valide : %2")
                       .arg(shown, reason)));
    }
    TServerAddress address;
    QStringList options;
    QString serverOptions;
    bool timeoutGiven = false;
    for (const PQconninfoOption* option = parsed.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString key = QString::fromLatin1(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        bool single = false;
        const int port = key == QLatin1String("port") ? value.toInt(&single) : -1;
        if (key == QLatin1String("dbname"))
            address.dbname = value;
        else if (key == QLatin1String("host"))
            address.host = value;
        else if (key == QLatin1String("user"))
            address.user = value;
        else if (key == QLatin1String("password"))
            address.password = value;
        else if (single)
            address.port = port;
        else if (key == QLatin1String("options"))
            serverOptions = value;
        else {
            timeoutGiven = timeoutGiven || key == QLatin1String("connect_timeout");
            options << key + QLatin1Char('=') + conninfoValue(value);
        }
    }
    if (!timeoutGiven)
        options << QStringLiteral("connect_timeout=%1").arg(connectTimeoutSeconds);
    // A table lock held by another program is waited for as long as a file's.
    serverOptions += QStringLiteral(" -c lock_timeout=%1").arg(lockTimeoutMs);
    options << QStringLiteral("options=") + conninfoValue(serverOptions.trimmed());
    for (const QString& option : options)
        if (option.contains(QLatin1Char(';')))
            throw EDatabaseError(ToAnsi(
                QStringLiteral("L'adresse du serveur « %1 » n'est pas valide : le paramètre "
                               "« %2 » contient un point-virgule, que le pilote PostgreSQL de "
                               "Qt ne transmet pas.")
                    .arg(shown, option.section(QLatin1Char('='), 0, 0))));
    address.options = options.join(QLatin1Char(';'));
    return address;
}

std::string ServerDisplayName(const std::string& uri) {
    std::string shown = uri;
    // The password after the user name: scheme://user:password@host...
    const auto scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const auto start = scheme + 3;
        const auto end = std::min(shown.find_first_of("/?", start), shown.size());
        const auto at = shown.rfind('@', end == start ? start : end - 1);
        if (at != std::string::npos && at >= start) {
            const auto colon = shown.find(':', start);
            if (colon < at)
                shown.erase(colon, at - colon);
        }
    }
    // A password= parameter.
    const auto mark = shown.find('?');
    if (mark == std::string::npos)
        return shown;
    std::string kept;
    const std::string query = shown.substr(mark + 1) + "&";
    for (std::size_t begin = 0, end; (end = query.find('&', begin)) != std::string::npos;
         begin = end + 1) {
        const std::string item = query.substr(begin, end - begin);
        if (item.empty() || item.substr(0, item.find('=')) == "password")
            continue;
        kept += (kept.empty() ? "" : "&") + item;
    }
    shown.erase(mark);
    return kept.empty() ? shown : shown + "?" + kept;
}
