#version 120
// Depth-sensor calculation pass: the unit quad as it is.
varying vec2 texCoord;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    texCoord = gl_MultiTexCoord0.st;
}
