#version 120
// Vector mask quads: z carries the edge value that becomes coverage.
uniform float _smooth;
uniform int _alphaMode;
varying vec4 maskColour;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.x, gl_Vertex.y, 0.0, gl_Vertex.w);
    float e = gl_Vertex.z;
    if (_alphaMode == 1)
        maskColour = vec4(e, 0.0, 0.0, 0.0);
    else
        maskColour = vec4(0.0, 0.0, 0.0, (1.0 - e) * 0.5);
}
