#version 120
// Edge-blend ramp: the vertex colour runs from 0 at the edge to 1 inside.
varying vec4 rampColour;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    rampColour = gl_Color;
}
