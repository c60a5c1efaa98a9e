#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// What Assimp 5.2 loses of a Collada file's cameras: whether a camera is
// orthographic (it reads xmag as a field of view). One streaming pass over
// the document, element nesting bounded, no entity or external reference
// followed; the scene layer asks it only about files Assimp has read as
// Collada.
namespace ColladaCameras {

constexpr int MaxDepth = 256;

// The ids and names of the nodes that instance an orthographic camera. False
// with error set when the document is not well-formed or nests too deep.
bool orthographicNodes(const QByteArray &document, QSet<QByteArray> &out, QString *error);

} // namespace ColladaCameras
