#pragma once

#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantList>

// Files written and read behind the database layer's back, with connections of their own: the
// state an older release left, and what the layer made of it.
namespace DatabaseFixtures {

// Creates the file with the statements (each with its arguments) and stores the version.
inline void makeFile(
    const QString &path, int version, const QList<std::pair<QString, QVariantList>> &statements)
{
    QDir().mkpath(QFileInfo(path).path());
    VLDatabase db(path);
    ASSERT_TRUE(db.open());
    for (const auto &[sql, arguments] : statements)
        ASSERT_TRUE(db.executeUpdate(sql, arguments))
            << sql.toStdString() << ": " << db.lastErrorMessage().toStdString();
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("PRAGMA user_version=%1").arg(version)));
}

inline QList<QVariantList> rows(const QString &path, const QString &sql, const QVariantList &arguments = {})
{
    QList<QVariantList> result;
    VLDatabase db(path);
    if (!db.open())
        return result;
    auto rs = db.executeQuery(sql, arguments);
    while (rs && rs->next()) {
        QVariantList row;
        for (int i = 0; i < rs->columnCount(); ++i)
            row.append(rs->objectForColumnIndex(i));
        result.append(row);
    }
    return result;
}

inline QVariant value(const QString &path, const QString &sql, const QVariantList &arguments = {})
{
    const auto all = rows(path, sql, arguments);
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

inline int version(const QString &path)
{
    return value(path, QStringLiteral("PRAGMA user_version")).toInt();
}

// "type name: sql" of every table and index, sorted.
inline QStringList schema(const QString &path)
{
    QStringList lines;
    for (const QVariantList &row : rows(path,
             QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER "
                            "BY type, name")))
        lines.append(row.at(0).toString() + QLatin1Char(' ') + row.at(1).toString() + QStringLiteral(": ")
            + row.at(2).toString());
    return lines;
}

inline QStringList columns(const QString &path, const QString &table)
{
    QStringList names;
    for (const QVariantList &row : rows(path, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names.append(row.at(1).toString());
    return names;
}

inline QStringList tables(const QString &path)
{
    QStringList names;
    for (const QVariantList &row :
        rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
        names.append(row.at(0).toString());
    return names;
}

} // namespace DatabaseFixtures
