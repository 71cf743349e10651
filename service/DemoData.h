// The data a fresh database starts with: the type catalogue every new account
// receives, and the demo account's two activities.
#pragma once

#include "ActivityRecord.h"
#include "TypeRecord.h"

#include <QList>
#include <QString>

class DemoData final
{
public:
    // A dozen types, a group holding a nested group, and an empty group. The ids
    // are fixed, so that every account (and every test) sees the same ones.
    static QList<TypeRecord> types();
    // One running activity and one paused one with two intervals, relative to now.
    static QList<ActivityRecord> activities(qint64 nowSeconds);

    // A second account for tests that switch accounts; nothing creates it but
    // such a test (addUser). Its catalogue shares no id or name with types(),
    // so that whatever of one account shows up in the other is noticed.
    static inline const QString secondEmail = QStringLiteral("second@zorvel.test");
    static inline const QString secondPassword = QStringLiteral("second");
    static QList<TypeRecord> secondTypes();
    // The catalogue a new account receives: secondTypes() for secondEmail, else types().
    static QList<TypeRecord> typesForAccount(const QString &email);
};
