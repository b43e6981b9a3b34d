/*
 * Checks that VexoFile::createDummy keeps only the id, name and vendor it is given. The result has
 * no version, actions, raw XML, href, installation folder or signing certificate, and it is
 * neither offline nor external.
 */
#include "testsupport.h"
#include "vexofile.h"
#include "xmldocument.h"

using namespace Qt::StringLiterals;

class TestOfflineDescriptor : public QObject
{
    Q_OBJECT

private slots:
    // Every test in the case needs XmlDocument::init to succeed, so a failure here skips the test
    // functions that follow.
    void initTestCase() { QVERIFY(XmlDocument::init().isSuccess()); }

    void createDummy()
    {
        const Result<PVexoFile> dummy = VexoFile::createDummy(u"sk.orvena.dummy"_s, u"Dummy"_s, u"Orvena a.s."_s);
        QVERIFY2(dummy.isSuccess(), qPrintable(dummy.trace()));
        const PVexoFile file = dummy.value;
        QVERIFY(file);
        QCOMPARE(file->id(), u"sk.orvena.dummy"_s);
        QCOMPARE(file->name(), u"Dummy"_s);
        QCOMPARE(file->vendor(), u"Orvena a.s."_s);
        QCOMPARE(file->version(), QVersionNumber());
        QVERIFY(file->actions().isEmpty());
        QVERIFY(file->toXmlRaw().isEmpty());
        QVERIFY(file->href().isEmpty());
        QVERIFY(file->instalationDir().isEmpty());
        QVERIFY(file->signingCertificate().isNull());
        QVERIFY(!file->offline());
        QVERIFY(!file->isExternal());
    }
};

KAVLO_TEST_MAIN(TestOfflineDescriptor)
#include "tst_offlinedescriptor.moc"
