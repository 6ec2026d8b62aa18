var t = `a ${ `b ${ {x: 1}.x + "}" } c` } d`, r = c ? / +/g : /[/ ]/;
function f() { return /*
*/ 1 - -b + +c <!-- note
--> more }
x = 1 .toString() / y / 2
