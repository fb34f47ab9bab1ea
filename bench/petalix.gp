# The rose picture as a gnuplot user would draw it: r = 120 cos 2t over a
# full turn, one point per degree, under its title, as a 640 x 480 PNG on
# standard output.
set terminal png size 640,480
set polar
set angles degrees
set samples 361
set trange [0:360]
set size ratio -1
unset key
set title "Graph of r = a x COS(2 x t)"
plot 120 * cos(2 * t)
