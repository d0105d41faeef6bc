#!/bin/bash
# The fine picture's sitting: each of the six surfaces opaque and at 50 % at 500 x 500 and
# opaque at 1000 x 1000; prints processor seconds, wall seconds and the drawing stage.
# CPU seconds (user+sys) and wall of tsurf-render --look fine, whole process.
R=${1:-build/tsurf-render}
declare -a N=(Sphere Torus F3 BarthSextic KummerQuartic Heart)
declare -a F=("x^2+y^2+z^2-4" "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)" "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)" "4*(2.618*x^2-y^2)*(2.618*y^2-z^2)*(2.618*z^2-x^2)-4.236*(x^2+y^2+z^2-1)^2" "(x^2+y^2+z^2-1.69)^2-3.11*(1-z-1.41*x)*(1-z+1.41*x)*(1+z+1.41*y)*(1+z-1.41*y)" "(x^2+2.25*y^2+z^2-1)^3-x^2*z^3-0.1125*y^2*z^3")
for i in 0 1 2 3 4 5; do
  for cfg in "500x500 0" "500x500 50" "1000x1000 0"; do
    set -- $cfg
    t=$( { /usr/bin/time -f "%U %S %e" $R --formula "${F[$i]}" --look fine --size $1 --transparency $2 --stats -o /tmp/fb.png > /tmp/fb.json; } 2>&1 )
    d=$(grep -o '"drawing":[0-9.]*' /tmp/fb.json | cut -d: -f2)
    echo "${N[$i]} $1 T=$2 cpu=$(echo $t | awk '{print $1+$2}') wall=$(echo $t | awk '{print $3}') drawing_ms=$d"
  done
done
