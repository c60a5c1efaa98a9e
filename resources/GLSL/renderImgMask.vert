#version 120
// Image mask: the unit quad placed over the map by the mask's transform.
uniform mat4 maskTransform;
varying vec2 texCoord;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * (maskTransform * gl_Vertex);
    texCoord = gl_MultiTexCoord0.st;
}
