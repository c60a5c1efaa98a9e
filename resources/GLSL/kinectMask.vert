#version 120
// Depth-sensor mask. The placement (maskTransform, the horizontal mirror) is
// applied only when the result reaches the mask target: straight from the
// depth image (iteration -1) or from a finished work pass (1000). The work
// passes themselves draw the unit quad as it is.
uniform mat4 maskTransform;
uniform int flipX;
uniform int iteration;
varying vec2 texCoord;

void main()
{
    vec2 st = gl_MultiTexCoord0.st;
    if (iteration == 1000 || iteration == -1) {
        if (flipX != 0)
            st.x = 1.0 - st.x;
        gl_Position = gl_ModelViewProjectionMatrix * (maskTransform * gl_Vertex);
    } else {
        gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    }
    texCoord = st;
}
