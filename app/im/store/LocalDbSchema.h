#pragma once

#include <QString>
#include <QStringList>

namespace nolu {

class SqliteDatabase;

// The local store's tables at schema version 15 and the ladder that brings
// older files up to it. All functions run on the store's worker, inside the
// caller's transaction where one is open.
namespace LocalDbSchema {

inline constexpr int kVersion = 15;

// The statements that create the four tables and the seven indexes, in order.
QStringList createTableStatements();
QStringList createIndexStatements();

void onCreate(SqliteDatabase& db);
// Brings a file stored at oldVersion (1..14) up to kVersion, one step after
// another; versions below 9 are dropped and recreated.
void onUpgrade(SqliteDatabase& db, int oldVersion);
// One rung of the ladder: what a file below targetVersion (10..15) needs to
// reach it. The store runs each rung in its own transaction.
void upgradeTo(SqliteDatabase& db, int targetVersion);
inline constexpr int kOldestUpgradable = 9;  // older files are dropped and recreated
void createIndexes(SqliteDatabase& db);
// The index the session list reads its order from, for a file of this version.
void createSessionListOrderIndex(SqliteDatabase& db);
void dropAllTables(SqliteDatabase& db);
void createMarkdownRenderCacheTable(SqliteDatabase& db);

// Adds the column unless the table has one of that name (whatever its type).
// Table and column names come from this file only, never from data.
void addColumnIfMissing(SqliteDatabase& db, const QString& table, const QString& column, const QString& type);
bool hasColumn(SqliteDatabase& db, const QString& table, const QString& column);

}  // namespace LocalDbSchema
}  // namespace nolu
