# The wave picture as a gnuplot user would draw it: the sine and the cosine
# over four periods, one point per degree, in two stacked panels with their
# titles, as a 640 x 480 PNG on standard output.
set terminal png size 640,480
set angles degrees
set samples 1440
set xrange [0:1440]
set yrange [-1:1]
unset key
set multiplot layout 2,1
set title "Sine Wave"
plot sin(x)
set title "CoSine Wave"
plot cos(x)
unset multiplot
