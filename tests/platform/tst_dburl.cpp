// Database URLs: the one reader the host's lookups and the server share.
#include "platform/DbUrl.h"

#include <QTest>

using opd::DbUrl;

class TstDbUrl : public QObject
{
    Q_OBJECT
private slots:
    void sqliteUrlsNameTheirFile()
    {
        DbUrl u;
        std::string error;
        QVERIFY(DbUrl::parse("sqlite:/var/lib/opd/opd.db", &u, &error));
        QCOMPARE(u.kind, DbUrl::Kind::Sqlite);
        QCOMPARE(u.path, std::string("/var/lib/opd/opd.db"));
        QVERIFY(DbUrl::parse("sqlite:///var/lib/opd/opd.db", &u, &error));
        QCOMPARE(u.path, std::string("/var/lib/opd/opd.db"));
        QVERIFY(DbUrl::parse("sqlite:demo.db", &u, &error));   // relative to the working folder
        QCOMPARE(u.path, std::string("demo.db"));
    }

    void postgresUrlsAreTakenApart()
    {
        DbUrl u;
        std::string error;
        QVERIFY2(DbUrl::parse("postgresql://ana:s%40nh%3A@db.office-1.lan:6432/opd?sslmode=require&connect_timeout=5",
                              &u, &error),
                 error.c_str());
        QCOMPARE(u.kind, DbUrl::Kind::Postgres);
        QCOMPARE(u.user, std::string("ana"));
        QCOMPARE(u.password, std::string("s@nh:"));
        QCOMPARE(u.host, std::string("db.office-1.lan"));
        QCOMPARE(u.port, 6432);
        QCOMPARE(u.database, std::string("opd"));
        QCOMPARE(u.options.size(), size_t(2));
        QCOMPARE(u.options[0], (std::pair<std::string, std::string>("sslmode", "require")));
        QCOMPARE(u.options[1], (std::pair<std::string, std::string>("connect_timeout", "5")));

        QVERIFY(DbUrl::parse("postgres://127.0.0.1/opd", &u, &error));
        QCOMPARE(u.port, 5432);
        QVERIFY(u.user.empty() && u.password.empty() && u.options.empty());
        QVERIFY(DbUrl::parse("postgresql://u@[::1]:5433/opd", &u, &error));
        QCOMPARE(u.host, std::string("::1"));
        QCOMPARE(u.port, 5433);
        QVERIFY(DbUrl::parse("postgresql://u@h/caf%C3%A9", &u, &error));
        QCOMPARE(u.database, std::string("café"));
    }

    void malformedUrlsAreRefusedWithAReason_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("other scheme") << QByteArray("mysql://h/db") << "use sqlite:CAMINHO";
        QTest::newRow("prefix only") << QByteArray("postgresql") << "use sqlite:CAMINHO";
        QTest::newRow("sqlite without path") << QByteArray("sqlite:") << "sem caminho";
        QTest::newRow("sqlite slashes only") << QByteArray("sqlite://") << "sem caminho";
        QTest::newRow("no database") << QByteArray("postgresql://u@h:5432") << "nome do banco";
        QTest::newRow("empty database") << QByteArray("postgresql://u@h:5432/") << "nome do banco";
        QTest::newRow("database with slash") << QByteArray("postgresql://u@h/a/b") << "nome do banco";
        QTest::newRow("no host") << QByteArray("postgresql://u@:5432/db") << "servidor";
        QTest::newRow("socket form") << QByteArray("postgresql:///db") << "servidor";
        QTest::newRow("blank in host") << QByteArray("postgresql://u@my host/db") << "servidor";
        QTest::newRow("empty port") << QByteArray("postgresql://u@h:/db") << "porta vazia";
        QTest::newRow("port zero") << QByteArray("postgresql://u@h:0/db") << "porta";
        QTest::newRow("port too big") << QByteArray("postgresql://u@h:65536/db") << "porta";
        QTest::newRow("port huge") << QByteArray("postgresql://u@h:99999999999999999999/db") << "porta";
        QTest::newRow("port text") << QByteArray("postgresql://u@h:54x/db") << "porta";
        QTest::newRow("open bracket") << QByteArray("postgresql://u@[::1/db") << "IPv6";
        QTest::newRow("bad escape") << QByteArray("postgresql://u:%zz@h/db") << "mal codificados";
        QTest::newRow("cut escape") << QByteArray("postgresql://u@h/db%4") << "mal codificado";
        QTest::newRow("NUL escaped") << QByteArray("postgresql://u:a%00b@h/db") << "mal codificados";
        QTest::newRow("control char") << QByteArray("sqlite:/tmp/a\nb.db") << "controle";
        QTest::newRow("option without value") << QByteArray("postgresql://h/db?sslmode") << "'='";
        QTest::newRow("option odd name") << QByteArray("postgresql://h/db?SSL-Mode=x") << "nome de opção";
    }

    void malformedUrlsAreRefusedWithAReason()
    {
        QFETCH(QByteArray, url);
        QFETCH(QString, reason);
        DbUrl u;
        u.path = "keep";
        std::string error;
        QVERIFY(!DbUrl::parse(std::string_view(url.constData(), size_t(url.size())), &u, &error));
        const QString message = QString::fromStdString(error);
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1Char('\n')), "a message shows no control characters");
        QCOMPARE(u.path, std::string("keep"));
    }
};

QTEST_APPLESS_MAIN(TstDbUrl)
#include "tst_dburl.moc"
