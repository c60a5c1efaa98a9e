#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

// The records of an FBX 7.x file, text or binary, and the few things the
// scene layer takes from them that Assimp does not report: the camera
// attributes' "Properties70" (aperture mode, film, offsets, roll, ...), the
// global settings (axes, unit, "DefaultCamera"), camera targets and the
// texture objects' stored and relative file names.
//
// The bytes come from outside: every count and size is checked against the
// bytes left before anything is allocated, nesting is bounded, a compressed
// array may inflate to exactly its stated size and no further, and reading
// stops at the first inconsistency with a reason. Array contents are checked
// and then dropped (the mesh data is Assimp's to read), and a record keeps at
// most MaxStoredValues of its values, so memory follows the number of records,
// never the sizes the file claims.
namespace FbxRecords {

constexpr int MaxDepth = 32;
constexpr int MaxRecords = 2000000;
constexpr int MaxStoredValues = 16;
// The largest array a binary record may hold once inflated.
constexpr qint64 MaxArrayBytes = qint64(256) << 20;

struct Value
{
    enum Kind : quint8 { Integer, Number, Text, Array };
    Kind kind = Integer;
    qint64 integer = 0;
    double number = 0;
    QByteArray text;
    quint32 arrayCount = 0;

    bool isNumeric() const { return kind == Integer || kind == Number; }
    double toNumber() const { return kind == Integer ? double(integer) : number; }
};

struct Record
{
    QByteArray name;
    QVector<Value> values; // the first MaxStoredValues values
    quint32 valueCount = 0;
    QVector<Record> children;

    // The first child of that name, or null.
    const Record *child(const char *childName) const;
};

struct Document
{
    bool binary = false;
    quint32 version = 0; // binary files only
    QVector<Record> records;
};

// Text or binary by the file's first bytes. False with error set at the
// first inconsistency; out then holds nothing usable.
bool parse(const QByteArray &bytes, Document &out, QString *error);

// A "P" entry of a "Properties70" block: its numbers, or its text.
struct Property
{
    QVector<double> numbers;
    QByteArray text;
};
using Properties = QHash<QByteArray, Property>;

struct CameraAttribute
{
    Properties properties; // the object's own, over the file's camera template
    QByteArray targetModel; // the model the camera looks at, or empty
};

struct TextureFile
{
    QByteArray fileName;
    QByteArray relativeFileName;
};

struct SceneExtras
{
    // "FBXHeaderExtension/FBXVersion" (7400 for FBX 7.4), 0 when not stated.
    quint32 fbxVersion = 0;
    Properties globalSettings;
    // By the name of the model (scene node) that carries the camera.
    QHash<QByteArray, CameraAttribute> cameras;
    QVector<TextureFile> textures; // in the file's order
};

// The object name without its class: "Model::Cam" and "Cam\0\1Model" are
// both "Cam".
QByteArray objectName(const QByteArray &stored);

bool readSceneExtras(const QByteArray &bytes, SceneExtras &out, QString *error);
void extractSceneExtras(const Document &document, SceneExtras &out);

} // namespace FbxRecords
