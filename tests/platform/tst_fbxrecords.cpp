// The bounded FBX record reader: binary records built byte by byte here
// (32- and 64-bit headers, zlib arrays) and text records, what the scene
// layer takes from them (camera attributes over the file's template, global
// settings, targets, texture names), and every kind of damage refused with a
// reason before anything is allocated from it.
#include "platform/FbxRecords.h"

#include "tests/support/TestMain.h"

#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace {

// ---- a small writer of binary FBX records ---------------------------------

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

QByteArray le64(quint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

// A property is a type letter followed by its payload, and text has its byte length in between:
// text("Cam") is 'S', then 3 0 0 0, then the three letters, 8 bytes in all.
QByteArray text(const QByteArray &s) { return 'S' + le32(quint32(s.size())) + s; }
QByteArray integer(qint32 v) { return 'I' + le32(quint32(v)); }
QByteArray id(qint64 v) { return 'L' + le64(quint64(v)); }
QByteArray number(double v)
{
    quint64 bits;
    // Copies the bit pattern, so that le64 writes the double itself and not a value converted to
    // an integer.
    std::memcpy(&bits, &v, 8);
    return 'D' + le64(bits);
}

// An array property is the type letter, then the element count, the encoding (1 for zlib, 0 for
// raw) and the stored byte length, 32 bits each, then the data. Nine doubles write a count of 9
// either way, but the length is 72 when raw and that of the zlib stream when compressed. The
// damage tests patch the count at byte 1, so they depend on this layout.
QByteArray doubles(const QVector<double> &values, bool compress)
{
    QByteArray raw;
    // number() puts its type letter first; mid(1) drops it, because the elements of an array carry
    // none.
    for (double v : values)
        raw += number(v).mid(1);
    QByteArray stored = raw;
    if (compress) {
        // compress2 needs room for the worst case; it then sets length to the bytes really
        // written, and the buffer is cut to that.
        stored.resize(int(compressBound(uLong(raw.size()))));
        uLongf length = uLongf(stored.size());
        compress2(reinterpret_cast<Bytef *>(stored.data()), &length,
                  reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), 6);
        stored.resize(int(length));
    }
    return 'd' + le32(quint32(values.size())) + le32(compress ? 1 : 0) + le32(quint32(stored.size())) + stored;
}

// props holds properties that are already encoded, type letter included, so a test can pass
// malformed bytes and still get a consistent record header around them.
struct Rec
{
    QByteArray name;
    QList<QByteArray> props;
    QList<Rec> children;
};

// Encodes r as it stands at file offset `at`. Record ends are absolute offsets, so each child must
// be encoded at its final position, and a finished record can't be moved. Take "Top" at 27 with
// integer(1) and a child "Inner" holding text("x"): the child starts at 27 + 13 + 3 + 5 = 48 and
// ends at 72, the closing null record takes 13 bytes, and Top ends at 85.
QByteArray encode(const Rec &r, qint64 at, bool wide)
{
    // Three fields of 8 or 4 bytes (end, property count, property bytes) plus one byte for the
    // length of the name.
    const int header = wide ? 25 : 13;
    QByteArray props;
    for (const QByteArray &p : r.props)
        props += p;
    QByteArray body = r.name + props;
    qint64 childAt = at + header + body.size();
    if (!r.children.isEmpty()) {
        for (const Rec &c : r.children) {
            const QByteArray child = encode(c, childAt, wide);
            body += child;
            childAt += child.size();
        }
        // A zeroed header closes a list of children; a record without children gets none.
        body += QByteArray(header, '\0');
    }
    const quint64 end = quint64(at + header + body.size());
    QByteArray head = wide ? le64(end) + le64(quint64(r.props.size())) + le64(quint64(props.size()))
                           : le32(quint32(end)) + le32(quint32(r.props.size())) + le32(quint32(props.size()));
    head += char(r.name.size());
    return head + body;
}

QByteArray binaryFile(const QList<Rec> &records, quint32 version = 7400)
{
    const bool wide = version >= 7500;
    // Lengths are passed because the second literal holds NUL bytes. 20 + 3 + 4 bytes put the
    // first record at offset 27, which the tests below count on when they patch bytes.
    QByteArray out = QByteArray("Kaydara FBX Binary  ", 20) + QByteArray("\0\x1a\0", 3) + le32(version);
    for (const Rec &r : records)
        out += encode(r, out.size(), wide);
    out += QByteArray(wide ? 25 : 13, '\0');
    return out;
}

// Four texts (name, type and two left empty) come before the values, so the values start at index
// 4.
Rec p70(const QByteArray &name, const QByteArray &type, const QList<QByteArray> &values)
{
    return Rec{"P", QList<QByteArray>{text(name), text(type), text(""), text("")} + values, {}};
}

// A camera "Cam" (vertical, 40 degrees, film from the template), its target
// "Aim", a texture and a mesh whose vertices are a zlib array.
QList<Rec> sceneRecords(bool compress = true)
{
    const Rec globals{"GlobalSettings", {}, {Rec{"Properties70", {}, {
        p70("UpAxis", "int", {integer(2)}), p70("UnitScaleFactor", "double", {number(100)}),
        p70("DefaultCamera", "KString", {text("Cam")})}}}};
    // The template's FieldOfView of 25 differs from the camera's own 40, so the check can tell
    // which one won; FilmWidth is given here alone.
    const Rec definitions{"Definitions", {}, {Rec{"ObjectType", {text("NodeAttribute")}, {
        Rec{"PropertyTemplate", {text("FbxCamera")}, {Rec{"Properties70", {}, {
            p70("FilmWidth", "double", {number(0.816)}), p70("FieldOfView", "double", {number(25)})}}}}}}}};
    // A binary object name is the name, a 0 byte, a 1 byte and the class. The lengths are passed
    // because a plain C string would end at the 0.
    const Rec objects{"Objects", {}, {
        Rec{"NodeAttribute", {id(10), text(QByteArray("Cam\0\1NodeAttribute", 19)), text("Camera")}, {
            Rec{"Properties70", {}, {p70("ApertureMode", "enum", {integer(2)}),
                                     p70("FieldOfView", "double", {number(40)}),
                                     p70("Position", "Vector", {number(1), number(2), number(3)})}},
            Rec{"TypeFlags", {text("Camera")}, {}}}},
        Rec{"Model", {id(11), text(QByteArray("Cam\0\1Model", 10)), text("Camera")}, {}},
        Rec{"Model", {id(12), text(QByteArray("Aim\0\1Model", 10)), text("Null")}, {}},
        Rec{"Geometry", {id(13), text(QByteArray("Mesh\0\1Geometry", 14)), text("Mesh")}, {
            Rec{"Vertices", {doubles({0, 0, 0, 1, 0, 0, 0, 1, 0}, compress)}, {}}}},
        Rec{"Texture", {id(14), text(QByteArray("Tex\0\1Texture", 12)), text("")}, {
            Rec{"FileName", {text("C:\\maps\\wood.png")}, {}},
            Rec{"RelativeFilename", {text("maps\\wood.png")}, {}}}}}};
    // These links lead from the camera to its target: attribute 10 belongs to model 11, and model
    // 12 is tied to the "LookProperty" of 11, which makes "Aim" the target of "Cam".
    const Rec connections{"Connections", {}, {
        Rec{"C", {text("OP"), id(12), id(11), text("LookProperty")}, {}},
        Rec{"C", {text("OO"), id(10), id(11)}, {}},
        Rec{"C", {text("OO"), id(11), id(0)}, {}}}};
    return {Rec{"FBXHeaderExtension", {}, {Rec{"FBXVersion", {integer(7400)}, {}}}}, globals, definitions,
            objects, connections};
}

// A failing QCOMPARE returns from this helper and not from the test that called it, so the call
// should stay the last step of a test, or be followed by a check for failure.
void checkSceneExtras(const FbxRecords::SceneExtras &extras)
{
    // The 7500 row expects 7400 too, so this value has to come from the FBXVersion record and not
    // from the version in the binary header.
    QCOMPARE(extras.fbxVersion, quint32(7400));
    QCOMPARE(extras.globalSettings.value("UpAxis").numbers, QVector<double>{2});
    QCOMPARE(extras.globalSettings.value("UnitScaleFactor").numbers, QVector<double>{100});
    QCOMPARE(extras.globalSettings.value("DefaultCamera").text, QByteArray("Cam"));
    QCOMPARE(extras.cameras.size(), 1);
    const FbxRecords::CameraAttribute camera = extras.cameras.value("Cam");
    QCOMPARE(camera.properties.value("ApertureMode").numbers, QVector<double>{2});
    // The object's own value over the template's, the template's where the
    // object has none.
    QCOMPARE(camera.properties.value("FieldOfView").numbers, QVector<double>{40});
    QCOMPARE(camera.properties.value("FilmWidth").numbers, QVector<double>{0.816});
    QCOMPARE(camera.properties.value("Position").numbers, (QVector<double>{1, 2, 3}));
    QCOMPARE(camera.targetModel, QByteArray("Aim"));
    QCOMPARE(extras.textures.size(), 1);
    QCOMPARE(extras.textures.at(0).fileName, QByteArray("C:\\maps\\wood.png"));
    QCOMPARE(extras.textures.at(0).relativeFileName, QByteArray("maps\\wood.png"));
}

// The same scene as sceneRecords(), with the differences the text form brings: names are written
// class first ("Model::Cam"), and the vertex array is a "*9" count with its numbers in a child "a"
// that runs over two lines. Position is a plain record here, beside Properties70 instead of inside
// it, and must still end up among the camera's properties.
const char SceneText[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
GlobalSettings:  {
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",2
		P: "UnitScaleFactor", "double", "Number", "",100
		P: "DefaultCamera", "KString", "", "", "Cam"
	}
}
Definitions:  {
	ObjectType: "NodeAttribute" {
		PropertyTemplate: "FbxCamera" {
			Properties70:  {
				P: "FilmWidth", "double", "Number", "",0.816
				P: "FieldOfView", "double", "Number", "",25
			}
		}
	}
}
Objects:  {
	NodeAttribute: 10, "NodeAttribute::Cam", "Camera" {
		Properties70:  {
			P: "ApertureMode", "enum", "", "",2
			P: "FieldOfView", "double", "Number", "",40
		}
		Position: 1,2,3
		TypeFlags: "Camera"
	}
	Model: 11, "Model::Cam", "Camera" {
		Shading: Y
	}
	Model: 12, "Model::Aim", "Null" {
	}
	Geometry: 13, "Geometry::Mesh", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,
			   0,1,0
		}
	}
	Texture: 14, "Texture::Tex", "" {
		FileName: "C:\maps\wood.png"
		RelativeFilename: "maps\wood.png"
	}
}
Connections:  {
	;Model::Aim, Model::Cam
	C: "OP",12,11, "LookProperty"
	C: "OO",10,11
	C: "OO",11,0
}
)";

} // namespace

class TestFbxRecords : public QObject
{
    Q_OBJECT

private slots:
    // Each row must give the same extras. Version 7500 makes binaryFile() switch to the 25-byte
    // headers, so that row covers the 64-bit offsets.
    void readsBinaryAndTextAlike_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("binary, zlib arrays") << binaryFile(sceneRecords(true));
        QTest::newRow("binary, raw arrays") << binaryFile(sceneRecords(false));
        QTest::newRow("binary 7500, 64-bit headers") << binaryFile(sceneRecords(true), 7500);
        QTest::newRow("text") << QByteArray(SceneText);
    }
    void readsBinaryAndTextAlike()
    {
        QFETCH(QByteArray, bytes);
        FbxRecords::SceneExtras extras;
        QString error;
        QVERIFY2(FbxRecords::readSceneExtras(bytes, extras, &error), qPrintable(error));
        checkSceneExtras(extras);
    }

    void recordsKeepTheirShape()
    {
        FbxRecords::Document document;
        QString error;
        QVERIFY(FbxRecords::parse(QByteArray(SceneText), document, &error));
        QCOMPARE(document.records.size(), 5);
        // Top-level record 3 is Objects, and its child 3 is the Geometry after the attribute and
        // the two models. Both pointers lead into document, so they must not be used once it is
        // parsed into again below.
        const FbxRecords::Record &objects = document.records.at(3);
        const FbxRecords::Record *vertices = objects.children.at(3).child("Vertices");
        QVERIFY(vertices);
        QCOMPARE(vertices->values.at(0).kind, FbxRecords::Value::Array);
        QCOMPARE(vertices->values.at(0).arrayCount, 9u);
        QCOMPARE(vertices->child("a")->valueCount, 9u);
        QCOMPARE(objects.children.at(1).child("Shading")->values.at(0).text, QByteArray("Y"));

        // Empty values between commas, as embedded media is written.
        QVERIFY(FbxRecords::parse("Content: ,\n\"abc\",\n\"def\"\nNext: 1,,2", document, &error));
        // A comma at the end of a line carries the record on to the next one, and empty places
        // aren't counted: Content has the two values "abc" and "def", and "1,,2" has two as well.
        QCOMPARE(document.records.size(), 2);
        QCOMPARE(document.records.at(0).valueCount, 2u);
        QCOMPARE(document.records.at(0).values.at(1).text, QByteArray("def"));
        QCOMPARE(document.records.at(1).valueCount, 2u);

        // Values past the stored ones are counted, not kept.
        QByteArray many = "a: 0";
        for (int i = 1; i < 100; ++i)
            many += "," + QByteArray::number(i);
        QVERIFY(FbxRecords::parse(many, document, &error));
        QCOMPARE(document.records.at(0).valueCount, 100u);
        QCOMPARE(document.records.at(0).values.size(), FbxRecords::MaxStoredValues);

        // The binary form keeps what stands before the 0 byte, the text form what follows the
        // first "::". Later "::" belong to the name, and a name without a separator is returned
        // whole.
        QCOMPARE(FbxRecords::objectName(QByteArray("Cam\0\1Model", 10)), QByteArray("Cam"));
        QCOMPARE(FbxRecords::objectName("Model::Cam::Left"), QByteArray("Cam::Left"));
        QCOMPARE(FbxRecords::objectName("Plain"), QByteArray("Plain"));
    }

    // Every prefix of a binary file is read without reading past it: cut
    // inside a record it is refused, cut between top-level records it holds
    // the records before the cut.
    void everyCutOfABinaryFile()
    {
        const QByteArray whole = binaryFile(sceneRecords(true));
        // Offset 27 holds the end field of the first record, which is an absolute offset and so
        // can be compared with a cut size directly.
        const int firstEnd = qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(whole.constData()) + 27);
        for (int size = 0; size < whole.size(); ++size) {
            const QByteArray cut(whole.constData(), size); // a copy of its own size, for the sanitizers
            FbxRecords::Document document;
            QString error;
            const bool ok = FbxRecords::parse(cut, document, &error);
            // From 41 bytes up to firstEnd - 1 the first header is complete but its record is not,
            // so parsing must fail. For other sizes either outcome is accepted, as long as a
            // failure gives a reason.
            if (size > 27 + 13 && size < firstEnd)
                QVERIFY2(!ok, qPrintable(QString::number(size)));
            if (!ok)
                QVERIFY(!error.isEmpty());
        }
    }

    void damagedBinaryIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");

        // The first header of this file has its end at byte 27, its property count at 31 and its
        // property bytes at 35. Each of the next three rows patches one field of a fresh copy, so
        // one check at a time is put to the test.
        const QByteArray good = binaryFile({Rec{"Top", {integer(1)}, {Rec{"Inner", {text("x")}, {}}}}});
        QByteArray b = good;
        b.replace(27, 4, le32(quint32(good.size() + 100)));
        QTest::newRow("end past the file") << b << "record end outside its parent";
        b = good;
        b.replace(31, 4, le32(1000));
        QTest::newRow("more properties than bytes") << b << "more properties than property bytes";
        b = good;
        // Added to the record's offset, this length goes past the largest signed 32-bit number, so
        // a sum kept in 32 bits would wrap and look small.
        b.replace(35, 4, le32(0x7ffffff0));
        QTest::newRow("property list past the end") << b << "property list past the record's end";

        // As a signed 32-bit number this length is -16, so a signed comparison with the bytes left
        // would let it through.
        QTest::newRow("text past the record") << binaryFile({Rec{"T", {'S' + le32(0xfffffff0u) + "abc"}, {}}})
                                              << "text longer than the bytes left";
        QTest::newRow("unknown type") << binaryFile({Rec{"T", {QByteArray("Q1234")}, {}}}) << "unknown property type";
        // Three doubles need 24 bytes, but 16 are stored.
        QTest::newRow("raw array of another length")
            << binaryFile({Rec{"T", {'d' + le32(3) + le32(0) + le32(16) + QByteArray(16, '\0')}, {}}})
            << "array length disagrees with its count";
        // 2^26 doubles (512 MiB) from a few bytes: refused before inflating.
        QByteArray small = doubles({1, 2}, true);
        small.replace(1, 4, le32(1u << 26));
        QTest::newRow("compressed array claims too much") << binaryFile({Rec{"T", {small}, {}}})
                                                          << "compressed array claims too much data";
        // The stream inflates to 32 bytes while the patched count allows 24. The next row is the
        // reverse: 24 bytes for a count that asks for 32.
        QByteArray longer = doubles({1, 2, 3, 4}, true);
        longer.replace(1, 4, le32(3));
        QTest::newRow("compressed array inflates past its count") << binaryFile({Rec{"T", {longer}, {}}})
                                                                  << "compressed array does not inflate to its count";
        QByteArray shorter = doubles({1, 2, 3}, true);
        shorter.replace(1, 4, le32(4));
        QTest::newRow("compressed array ends early") << binaryFile({Rec{"T", {shorter}, {}}})
                                                     << "compressed array does not inflate to its count";
        QByteArray damaged = doubles({1, 2, 3, 4, 5, 6, 7, 8}, true);
        // The third byte from the end lies in the four-byte checksum that closes a zlib stream.
        // The data still inflates to the right 64 bytes, so the row passes only if the checksum is
        // verified too.
        damaged[damaged.size() - 3] = char(damaged.at(damaged.size() - 3) ^ 0x55);
        QTest::newRow("compressed array damaged") << binaryFile({Rec{"T", {damaged}, {}}})
                                                  << "compressed array does not inflate to its count";
        // Count 1 and length 4 agree for a 32-bit integer, which leaves the encoding 7 as the one
        // thing to refuse.
        QTest::newRow("unknown array encoding")
            << binaryFile({Rec{"T", {'i' + le32(1) + le32(7) + le32(4) + le32(1)}, {}}}) << "unknown array encoding";

        Rec deep{"D", {}, {}};
        for (int i = 0; i < FbxRecords::MaxDepth + 5; ++i)
            deep = Rec{"D", {}, {deep}};
        QTest::newRow("nested too deep") << binaryFile({deep}) << "records nested too deep";

        b = binaryFile({Rec{"Top", {}, {Rec{"A", {}, {}}, Rec{"B", {}, {}}}}});
        // Top has no properties, so child A starts right after the name, at 27 + 13 + 3 = 43.
        // Overwriting its 13 header bytes in place keeps the file's length and the other end
        // offsets valid.
        b.replace(27 + 13 + 3, 13, QByteArray(13, '\0')); // child A becomes a null record
        QTest::newRow("null record inside") << b << "null record before the record's end";
    }
    void damagedBinaryIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        FbxRecords::Document document;
        QString error;
        QVERIFY(!FbxRecords::parse(bytes, document, &error));
        QVERIFY2(error.startsWith(reason), qPrintable(error));
        // Records read before the damage was met must not be left behind for the caller.
        QVERIFY(document.records.isEmpty());
    }

    void damagedTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unclosed block") << QByteArray("A: {\n B: 1\n") << "file ends inside a block on line 3";
        QTest::newRow("stray close") << QByteArray("A: 1\n}\n") << "'}' without a block on line 2";
        QTest::newRow("unterminated text") << QByteArray("A: \"abc\n") << "unreadable text";
        // No comma carries the first record on, so the 2 stands where a new record has to begin.
        QTest::newRow("value without a name") << QByteArray("A: 1\n2\n") << "a record name was expected";
        QTest::newRow("stray character") << QByteArray("A: 1 # 2") << "unreadable text";
        QByteArray deep;
        // The blocks stay open, so the depth limit must act before the end of the input, or the
        // reason would be the one for an unclosed block.
        for (int i = 0; i < FbxRecords::MaxDepth + 5; ++i)
            deep += "A: {";
        QTest::newRow("nested too deep") << deep << "records nested too deep";
    }
    void damagedTextIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        FbxRecords::Document document;
        QString error;
        QVERIFY(!FbxRecords::parse(bytes, document, &error));
        QVERIFY2(error.startsWith(reason), qPrintable(error));
    }
};

KORBO_TEST_GUILESS_MAIN(TestFbxRecords)
#include "tst_fbxrecords.moc"
