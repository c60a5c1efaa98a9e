#!/usr/bin/env python3
"""Writes the small 3D scenes that the scene-loader tests read: FBX 7.x as
text and as binary records (struct and zlib only), and Collada.

Every file holds the same scene, described once below in one frame (Y up,
centimetres) and written out in the frame the file asks for:
  Rig (scale 2)            > CamFocal  focal-length camera, film offset, roll
  CamPersp                   vertical field of view 40
  Quad                       textured quad, +-50 in the z = 0 plane
  Parent (rotated 90 on Z) > Child     triangle without UVs or normals
  CamOrtho                   orthographic camera
Options shape the variants the tests need (axes and units, texture names,
no cameras, a pentagon, a camera target, the binary record layout).

    scene_fixtures.py fbx-ascii|fbx-binary|dae OUT [options]
"""

import argparse
import math
import struct
import zlib

# --- the scene, Y up, centimetres --------------------------------------

FOCAL_YAW = math.degrees(math.atan2(0.8, -0.6))  # local +X towards the origin

CAMERAS = {
    "CamFocal": dict(translation=(150, 0, 200), rotation=(0, FOCAL_YAW, 0), props=[
        ("CameraProjectionType", "enum", 0), ("ApertureMode", "enum", 3),
        ("FocalLength", "double", 35.0), ("FilmOffsetX", "double", 0.1),
        ("FilmOffsetY", "double", -0.05), ("Roll", "double", 10.0),
        ("NearPlane", "double", 5.0), ("FarPlane", "double", 2000.0),
        ("Position", "Vector", (300, 0, 400)), ("UpVector", "Vector", (0, 1, 0)),
        ("InterestPosition", "Vector", (0, 0, 0))]),
    "CamPersp": dict(translation=(0, 0, 500), rotation=(0, 90, 0), props=[
        ("CameraProjectionType", "enum", 0), ("ApertureMode", "enum", 2),
        ("FieldOfView", "double", 40.0), ("NearPlane", "double", 10.0),
        ("FarPlane", "double", 1000.0), ("Position", "Vector", (0, 0, 500)),
        ("UpVector", "Vector", (0, 1, 0)), ("InterestPosition", "Vector", (0, 0, 0))]),
    "CamOrtho": dict(translation=(0, 0, 300), rotation=(0, 90, 0), props=[
        ("CameraProjectionType", "enum", 1), ("PixelAspectRatio", "double", 1.0),
        ("NearPlane", "double", 1.0), ("FarPlane", "double", 1000.0),
        ("Position", "Vector", (0, 0, 300)), ("UpVector", "Vector", (0, 1, 0)),
        ("InterestPosition", "Vector", (0, 0, 0))]),
}
# Film size and squeeze come from the file's camera template.
CAMERA_TEMPLATE = [("FilmWidth", "double", 0.816), ("FilmHeight", "double", 0.612),
                   ("FilmSqueezeRatio", "double", 1.0), ("PixelAspectRatio", "double", 1.0)]

QUAD_POINTS = [(-50, -50, 0), (50, -50, 0), (50, 50, 0), (-50, 50, 0)]
QUAD_UVS = [(0, 0), (1, 0), (1, 1), (0, 1)]
TRIANGLE_POINTS = [(0, 0, 0), (10, 0, 0), (0, 10, 0)]
PENTAGON_POINTS = [(math.cos(a) * 20 + 100, math.sin(a) * 20, -10)
                   for a in (2 * math.pi * k / 5 for k in range(5))]


class Frame:
    """Where the scene's Y-up centimetre values land in the written file."""

    def __init__(self, name):
        self.zup = name.startswith("zup")
        self.scale = 0.01 if name.endswith("-m") else 1.0

    def point(self, p):
        x, y, z = p
        if self.zup:  # Y up -> Z up: (x, y, z) becomes (x, -z, y)
            x, y, z = x, -z, y
        return (x * self.scale, y * self.scale, z * self.scale)

    def direction(self, d):
        x, y, z = d
        return (x, -z, y) if self.zup else (x, y, z)


def fmt(v):
    return repr(float(v)) if isinstance(v, float) else str(v)


# --- FBX, one tree for both encodings -----------------------------------
# A record is (name, [values], [children]); values are int, float, str,
# ("L", int) for 64-bit ids, or ("array", code, list).

def prop70(name, kind, value):
    types = {"enum": ("enum", "", ""), "double": ("double", "Number", ""),
             "Vector": ("Vector", "", "A"), "int": ("int", "Integer", ""),
             "KString": ("KString", "", ""), "Lcl Translation": ("Lcl Translation", "", "A"),
             "Lcl Rotation": ("Lcl Rotation", "", "A"), "Lcl Scaling": ("Lcl Scaling", "", "A")}
    t, label, flags = types[kind]
    vals = list(value) if isinstance(value, tuple) else [value]
    vals = [float(v) if kind in ("double", "Vector") or kind.startswith("Lcl") else v for v in vals]
    return ("P", [name, t, label, flags] + vals, [])


def fbx_tree(args):
    frame = Frame(args.frame)
    up, up_sign, front, front_sign, coord = (2, 1, 1, -1, 0) if frame.zup else (1, 1, 2, 1, 0)
    unit = 100.0 if args.frame.endswith("-m") else 1.0
    default_camera = args.default_camera or "Producer Perspective"
    globals70 = [prop70("UpAxis", "int", up), prop70("UpAxisSign", "int", up_sign),
                 prop70("FrontAxis", "int", front), prop70("FrontAxisSign", "int", front_sign),
                 prop70("CoordAxis", "int", coord), prop70("CoordAxisSign", "int", 1),
                 prop70("UnitScaleFactor", "double", unit),
                 prop70("DefaultCamera", "KString", default_camera)]
    tree = [
        ("FBXHeaderExtension", [], [("FBXHeaderVersion", [1003], []),
                                    ("FBXVersion", [args.version], [])]),
        ("GlobalSettings", [], [("Version", [1000], []), ("Properties70", [], globals70)]),
        ("Definitions", [], [
            ("Version", [100], []),
            ("ObjectType", ["NodeAttribute"], [
                ("Count", [3], []),
                ("PropertyTemplate", ["FbxCamera"], [
                    ("Properties70", [], [prop70(*p) for p in CAMERA_TEMPLATE])])])]),
    ]

    objects, connections = [], []
    ids = iter(range(1000, 100000, 7))

    def model(name, kind, translation=(0, 0, 0), rotation=(0, 0, 0), scaling=None):
        mid = next(ids)
        if kind == "Camera":
            # The camera's own axes (+X forward, +Y up) are not scene
            # coordinates: in a Z-up file the camera is stood up by 90
            # degrees about X before it turns (Euler XYZ).
            rotation = (90.0, 0.0, float(rotation[1])) if frame.zup else tuple(map(float, rotation))
        else:
            rotation = rotation_in_frame(rotation, frame)
        p70 = [prop70("Lcl Translation", "Lcl Translation", frame.point(translation)),
               prop70("Lcl Rotation", "Lcl Rotation", rotation)]
        if scaling:
            p70.append(prop70("Lcl Scaling", "Lcl Scaling", scaling))
        objects.append(("Model", [("L", mid), obj_name("Model", name, args), kind],
                        [("Version", [232], []), ("Properties70", [], p70)]))
        return mid

    def camera(name, parent):
        cam = CAMERAS[name]
        mid = model(name, "Camera", cam["translation"], cam["rotation"])
        aid = next(ids)
        p70 = []
        for pname, kind, value in cam["props"]:
            if pname in ("NearPlane", "FarPlane"):
                value = value * frame.scale
            if kind == "Vector":
                value = frame.direction(value) if pname == "UpVector" else frame.point(value)
            p70.append(prop70(pname, kind, value))
        objects.append(("NodeAttribute", [("L", aid), obj_name("NodeAttribute", name, args), "Camera"],
                        [("Properties70", [], p70), ("TypeFlags", ["Camera"], [])]))
        connections.append(("OO", aid, mid))
        connections.append(("OO", mid, parent))

    def mesh(name, parent, points, uvs=None, normal=None, material=None, model_args=()):
        mid = model(name, "Mesh", *model_args)
        gid = next(ids)
        pts = [c for p in points for c in frame.point(p)]
        index = list(range(len(points)))
        index[-1] = -index[-1] - 1
        children = [("Vertices", [("array", "d", pts)], []),
                    ("PolygonVertexIndex", [("array", "i", index)], []),
                    ("GeometryVersion", [124], [])]
        layer = []
        if normal:
            n = frame.direction(normal)
            children.append(("LayerElementNormal", [0], [
                ("Version", [101], []), ("Name", [""], []),
                ("MappingInformationType", ["ByPolygonVertex"], []),
                ("ReferenceInformationType", ["Direct"], []),
                ("Normals", [("array", "d", [c for _ in points for c in n])], [])]))
            layer.append(("LayerElement", [], [("Type", ["LayerElementNormal"], []), ("TypedIndex", [0], [])]))
        if uvs:
            children.append(("LayerElementUV", [0], [
                ("Version", [101], []), ("Name", ["UVMap"], []),
                ("MappingInformationType", ["ByPolygonVertex"], []),
                ("ReferenceInformationType", ["IndexToDirect"], []),
                ("UV", [("array", "d", [float(c) for uv in uvs for c in uv])], []),
                ("UVIndex", [("array", "i", list(range(len(uvs))))], [])]))
            layer.append(("LayerElement", [], [("Type", ["LayerElementUV"], []), ("TypedIndex", [0], [])]))
        if material:
            children.append(("LayerElementMaterial", [0], [
                ("Version", [101], []), ("Name", [""], []),
                ("MappingInformationType", ["AllSame"], []),
                ("ReferenceInformationType", ["IndexToDirect"], []),
                ("Materials", [("array", "i", [0])], [])]))
            layer.append(("LayerElement", [], [("Type", ["LayerElementMaterial"], []), ("TypedIndex", [0], [])]))
        if layer:
            children.append(("Layer", [0], [("Version", [100], [])] + layer))
        objects.append(("Geometry", [("L", gid), obj_name("Geometry", name, args), "Mesh"], children))
        connections.append(("OO", gid, mid))
        connections.append(("OO", mid, parent))
        if material:
            connections.append(("OO", material, mid))
        return mid

    if not args.no_cameras:
        rig = model("Rig", "Null", scaling=(2.0, 2.0, 2.0))
        connections.append(("OO", rig, 0))
        camera("CamFocal", rig)
        camera("CamPersp", 0)

    material = None
    if not args.no_material:
        material = next(ids)
        objects.append(("Material", [("L", material), obj_name("Material", "Mat", args), ""],
                        [("Version", [102], []), ("ShadingModel", ["phong"], [])]))
        if args.tex_file is not None:
            tex = next(ids)
            objects.append(("Texture", [("L", tex), obj_name("Texture", "Tex", args), ""], [
                ("Type", ["TextureVideoClip"], []), ("Version", [202], []),
                ("TextureName", [obj_name("Texture", "Tex", args)], []),
                ("FileName", [args.tex_file], []),
                ("RelativeFilename", [args.tex_rel or ""], [])]))
            connections.append(("OP", tex, material, "DiffuseColor"))
    mesh("Quad", 0, QUAD_POINTS, QUAD_UVS, (0, 0, 1), material)
    parent = model("Parent", "Null", (0, 0, -50), (0, 0, 90))
    connections.append(("OO", parent, 0))
    mesh("Child", parent, TRIANGLE_POINTS, model_args=((20, 0, 0),))
    if args.pentagon:
        mesh("Pentagon", 0, PENTAGON_POINTS, normal=(0, 0, 1))
    if not args.no_cameras:
        camera("CamOrtho", 0)
    if args.aim and not args.no_cameras:
        # CamPersp looks at this node instead of along its own X axis.
        aim = model("Aim", "Null", (0, 100, 0))
        connections.append(("OO", aim, 0))
        persp = next(o for o in objects if o[0] == "Model" and obj_name("Model", "CamPersp", args) == o[1][1])
        connections.append(("OP", aim, persp[1][0][1], "LookProperty"))

    conn_records = []
    for c in connections:
        vals = [c[0], ("L", c[1]), ("L", c[2])] + list(c[3:])
        conn_records.append(("C", vals, []))
    tree.append(("Objects", [], objects))
    tree.append(("Connections", [], conn_records))
    return tree


def rotation_in_frame(rotation, frame):
    # Every rotation here turns about one axis, so the axis simply moves
    # with the frame.
    rx, ry, rz = rotation
    if frame.zup:
        return (float(rx), float(-rz), float(ry))
    return (float(rx), float(ry), float(rz))


def obj_name(cls, name, args):
    return name + "\x00\x01" + cls if args.kind == "fbx-binary" else cls + "::" + name


def ascii_value(v):
    if isinstance(v, tuple) and v[0] == "L":
        return str(v[1])
    if isinstance(v, str):
        return '"' + v + '"'
    return fmt(v)


def write_ascii(tree, out):
    lines = ["; FBX 7.4.0 project file", ""]

    def emit(rec, depth):
        name, values, children = rec
        pad = "\t" * depth
        if len(values) == 1 and isinstance(values[0], tuple) and values[0][0] == "array":
            arr = values[0][2]
            lines.append("%s%s: *%d {" % (pad, name, len(arr)))
            lines.append("%s\ta: %s" % (pad, ",".join(fmt(x) for x in arr)))
            lines.append("%s}" % pad)
            return
        text = "%s%s: %s" % (pad, name, ", ".join(ascii_value(v) for v in values))
        if children:
            lines.append(text + " {")
            for c in children:
                emit(c, depth + 1)
            lines.append("%s}" % pad)
        elif name in ("Properties70", "Objects", "Connections"):
            lines.append(text + " {")
            lines.append("%s}" % pad)
        else:
            lines.append(text)

    for rec in tree:
        emit(rec, 0)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def binary_value(v, compress):
    if isinstance(v, tuple):
        if v[0] == "L":
            return b"L" + struct.pack("<q", v[1])
        code, items = v[1], v[2]
        fmt_char = {"d": "d", "i": "i", "l": "q", "f": "f"}[code]
        raw = struct.pack("<%d%s" % (len(items), fmt_char), *items)
        if compress:
            data = zlib.compress(raw)
            return code.encode() + struct.pack("<III", len(items), 1, len(data)) + data
        return code.encode() + struct.pack("<III", len(items), 0, len(raw)) + raw
    if isinstance(v, bool):
        return b"C" + struct.pack("<B", int(v))
    if isinstance(v, int):
        return b"I" + struct.pack("<i", v)
    if isinstance(v, float):
        return b"D" + struct.pack("<d", v)
    data = v.encode("utf-8")
    return b"S" + struct.pack("<I", len(data)) + data


def write_binary(tree, out, version, compress):
    wide = version >= 7500
    head = "<QQQB" if wide else "<IIIB"
    null = b"\x00" * (25 if wide else 13)
    body = bytearray(b"Kaydara FBX Binary  \x00\x1a\x00" + struct.pack("<I", version))

    def emit(rec):
        name, values, children = rec
        start = len(body)
        props = b"".join(binary_value(v, compress) for v in values)
        body.extend(b"\x00" * struct.calcsize(head))
        body.extend(name.encode())
        body.extend(props)
        if children:
            for c in children:
                emit(c)
            body.extend(null)
        struct.pack_into(head, body, start, len(body), len(values), len(props), len(name))

    for rec in tree:
        emit(rec)
    body.extend(null)
    with open(out, "wb") as f:
        f.write(bytes(body))


# --- Collada --------------------------------------------------------------

def write_dae(args, out):
    frame = Frame(args.frame)
    unit = 'meter="0.01" name="centimeter"' if not args.frame.endswith("-m") else 'meter="1" name="meter"'
    up = "Z_UP" if frame.zup else "Y_UP"

    def floats(vals):
        return " ".join(fmt(float(v)) for v in vals)

    def geometry(name, points, uvs, normal):
        pts = [c for p in points for c in frame.point(p)]
        n = len(points)
        inputs = ['<input semantic="VERTEX" source="#%s-vertices" offset="0"/>' % name]
        sources = ['<source id="%s-positions"><float_array id="%s-positions-array" count="%d">%s</float_array>'
                   '<technique_common><accessor source="#%s-positions-array" count="%d" stride="3">'
                   '<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
                   '</accessor></technique_common></source>' % (name, name, len(pts), floats(pts), name, n)]
        offset = 1
        p_stride = []
        if normal:
            nv = frame.direction(normal)
            sources.append('<source id="%s-normals"><float_array id="%s-normals-array" count="3">%s</float_array>'
                           '<technique_common><accessor source="#%s-normals-array" count="1" stride="3">'
                           '<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
                           '</accessor></technique_common></source>' % (name, name, floats(nv), name))
            inputs.append('<input semantic="NORMAL" source="#%s-normals" offset="%d"/>' % (name, offset))
            p_stride.append(lambda k: 0)
            offset += 1
        if uvs:
            flat = [c for uv in uvs for c in uv]
            sources.append('<source id="%s-uvs"><float_array id="%s-uvs-array" count="%d">%s</float_array>'
                           '<technique_common><accessor source="#%s-uvs-array" count="%d" stride="2">'
                           '<param name="S" type="float"/><param name="T" type="float"/>'
                           '</accessor></technique_common></source>' % (name, name, len(flat), floats(flat), name, len(uvs)))
            inputs.append('<input semantic="TEXCOORD" source="#%s-uvs" offset="%d" set="0"/>' % (name, offset))
            p_stride.append(lambda k: k)
        p = []
        for k in range(n):
            p.append(k)
            p.extend(f(k) for f in p_stride)
        material = ' material="Mat-material"' if uvs and not args.no_material else ""
        return ('<geometry id="%s-mesh" name="%s"><mesh>%s'
                '<vertices id="%s-vertices"><input semantic="POSITION" source="#%s-positions"/></vertices>'
                '<polylist count="1"%s>%s<vcount>%d</vcount><p>%s</p></polylist>'
                '</mesh></geometry>' % (name, name, "".join(sources), name, name, material,
                                        "".join(inputs), n, " ".join(map(str, p))))

    def node(name, translation, rotation, inner, scale=None):
        t = frame.point(translation)
        r = rotation_in_frame(rotation, frame)
        parts = ['<translate sid="location">%s</translate>' % floats(t)]
        for axis, angle in (("0 0 1", r[2]), ("0 1 0", r[1]), ("1 0 0", r[0])):
            parts.append('<rotate>%s %s</rotate>' % (axis, fmt(float(angle))))
        if scale:
            parts.append('<scale>%s</scale>' % floats(scale))
        return '<node id="%s" name="%s" type="NODE">%s%s</node>' % (name, name, "".join(parts), inner)

    def camera_node(name, translation):
        # A Collada camera looks along its local -Z: stand it in the scene
        # as the FBX camera (local +X forward) of the same name stands.
        t = frame.point(translation)
        if frame.zup:
            rot = '<rotate>1 0 0 90</rotate>'
        else:
            rot = ''
        return ('<node id="%s" name="%s" type="NODE"><translate>%s</translate>%s'
                '<instance_camera url="#%s-camera"/></node>' % (name, name, floats(t), rot, name))

    to_unit = 0.01 if args.frame.endswith("-m") else 1.0
    cameras = ('<library_cameras>'
               '<camera id="CamPersp-camera" name="CamPersp"><optics><technique_common><perspective>'
               '<yfov>40</yfov><aspect_ratio>%s</aspect_ratio><znear>%s</znear><zfar>%s</zfar>'
               '</perspective></technique_common></optics></camera>'
               '<camera id="CamOrtho-camera" name="CamOrtho"><optics><technique_common><orthographic>'
               '<xmag>100</xmag><ymag>75</ymag><znear>%s</znear><zfar>%s</zfar>'
               '</orthographic></technique_common></optics></camera>'
               '</library_cameras>' % (fmt(0.816 / 0.612), fmt(10 * to_unit), fmt(1000 * to_unit),
                                       fmt(1 * to_unit), fmt(1000 * to_unit)))
    images = effects = materials = ""
    if not args.no_material:
        if args.tex_file is not None:
            images = ('<library_images><image id="Tex" name="Tex"><init_from>%s</init_from></image>'
                      '</library_images>' % args.tex_file)
            diffuse = '<texture texture="Tex-sampler" texcoord="UVMap"/>'
            newparams = ('<newparam sid="Tex-surface"><surface type="2D"><init_from>Tex</init_from></surface></newparam>'
                         '<newparam sid="Tex-sampler"><sampler2D><source>Tex-surface</source></sampler2D></newparam>')
        else:
            diffuse = '<color>0.8 0.8 0.8 1</color>'
            newparams = ''
        effects = ('<library_effects><effect id="Mat-effect"><profile_COMMON>%s<technique sid="common"><phong>'
                   '<diffuse>%s</diffuse></phong></technique></profile_COMMON></effect></library_effects>'
                   % (newparams, diffuse))
        materials = ('<library_materials><material id="Mat-material" name="Mat">'
                     '<instance_effect url="#Mat-effect"/></material></library_materials>')
    bind = ('<bind_material><technique_common><instance_material symbol="Mat-material" target="#Mat-material">'
            '<bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/>'
            '</instance_material></technique_common></bind_material>') if not args.no_material else ""
    geometries = geometry("Quad", QUAD_POINTS, QUAD_UVS, (0, 0, 1)) + geometry("Child", TRIANGLE_POINTS, None, None)
    scene_nodes = []
    if not args.no_cameras:
        scene_nodes.append(camera_node("CamPersp", CAMERAS["CamPersp"]["translation"]))
    scene_nodes.append(node("Quad", (0, 0, 0), (0, 0, 0),
                            '<instance_geometry url="#Quad-mesh" name="Quad">%s</instance_geometry>' % bind))
    scene_nodes.append(node("Parent", (0, 0, -50), (0, 0, 90),
                            node("Child", (20, 0, 0), (0, 0, 0),
                                 '<instance_geometry url="#Child-mesh" name="Child"/>')))
    if not args.no_cameras:
        scene_nodes.append(camera_node("CamOrtho", CAMERAS["CamOrtho"]["translation"]))
    doc = ('<?xml version="1.0" encoding="utf-8"?>\n'
           '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
           '<asset><unit %s/><up_axis>%s</up_axis></asset>%s%s%s%s'
           '<library_geometries>%s</library_geometries>'
           '<library_visual_scenes><visual_scene id="Scene" name="Scene">%s</visual_scene></library_visual_scenes>'
           '<scene><instance_visual_scene url="#Scene"/></scene></COLLADA>\n'
           % (unit, up, images, cameras, effects, materials, geometries, "".join(scene_nodes)))
    with open(out, "w", encoding="utf-8") as f:
        f.write(doc)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["fbx-ascii", "fbx-binary", "dae"])
    ap.add_argument("out")
    ap.add_argument("--frame", default="yup-cm", choices=["yup-cm", "yup-m", "zup-cm", "zup-m"])
    ap.add_argument("--version", type=int, default=7400)
    ap.add_argument("--compress", action="store_true")
    ap.add_argument("--tex-file")
    ap.add_argument("--tex-rel")
    ap.add_argument("--no-cameras", action="store_true")
    ap.add_argument("--no-material", action="store_true")
    ap.add_argument("--default-camera")
    ap.add_argument("--pentagon", action="store_true")
    ap.add_argument("--aim", action="store_true")
    args = ap.parse_args()
    if args.kind == "dae":
        write_dae(args, args.out)
        return
    tree = fbx_tree(args)
    if args.kind == "fbx-ascii":
        write_ascii(tree, args.out)
    else:
        write_binary(tree, args.out, args.version, args.compress)


if __name__ == "__main__":
    main()
