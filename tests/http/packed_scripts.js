// packed_scripts.js --
//
//     Scripts that the packer's tests run in node before and after
//     packing them; the packed copy must print what the source prints.
//     Each case starts at a line "//== NAME" and runs on its own.

//== unary signs beside binary ones
var b = 2, c = 3;
console.log(5 - -b, 5 + +c, 5 - - b, 5+ +c, 1 - -1, 1 + + +c);
var a = 1;
b = 2;
console.log(a + ++b, b);
b = 2;
console.log(a - --b, b);
b = 2;
console.log(a++ + b, a-- - b, a, b);
var i = 0;
var j = i++ + ++i;
console.log(i, j, i-- - --i, i);
var p = 1 +
+2;
console.log(p);

//== template literals are copied whole
var base = 'example.org';
console.log(`http://${base}/path`);
console.log(`a  b   c	tab`);
console.log(`// not a comment /* nor this */ ${1 /* a comment */ + 2} ' "`);
console.log(`x ${ `inner  ${base + "}"}  ` } y`);
console.log(`${ {a: 1}.a }  ${'}'}  ${ "{" }`);
console.log(`${ {}.x || `a  ${ 1 }  b` }`);
console.log(`${ '}'.replace(/}/g, ')') } and ${ [1, 2].map(function (v) { return v * 2; }).join(' ') }`);
console.log(`escaped \` and \${not} ${'$'}{`);
function tag(s) { return s.raw.join('|'); }
console.log(tag `a  ${1}  b`);
console.log(`line one
line  two`);

//== a regular expression wherever a division cannot stand
var s = 'a   b';
var r = true ? / +/g : null;
console.log(s.replace(r, '-'));
console.log('a/b c'.split(/[/ ]/));
console.log('x]/ y'.split(/[\]/ ]/));
function f() { return / a/.test(' a'); }
console.log(f(), typeof / x/, void / x/);
var o = { r: / y/, q: [/ z/][0] };
console.log(o.r.source, o.q.source, !/ q/.test('q'), true && / w/.test(' w'), false || / v/.source);
if (true) /^ v/.test(' v') && console.log('after the head of if');
for (var k = 0; k < 1; k++) /^ u/.test(' u') && console.log('after the head of for');
function g() {}
/^ t/.test(' t') && console.log('after a block');
switch (' c') { case / c/.source: console.log('after case'); }
var arrow = (x) => / x/.test(x);
console.log(arrow(' x'), [1].map(() => / m/.source)[0]);
function* gen() { yield / g/.source; }
console.log(gen().next().value);
(async function () { console.log(await / a w/.source); })();
console.log(/x/ instanceof RegExp, 'source' in / s/);
var n = 0;
n += / n/.source.length;
n = n * / nn/.source.length;
console.log(n, 1 / /2/.source.length, [1, / 3/.source][1]);
do /^ d/.test(' d') && console.log('after do'); while (false);
if (false) {} else /^ e/.test(' e') && console.log('after else');
console.log(/a\/ b/.source, /[//]/.test('/'), /\[ /.test('[ '), /"'/.test(`"'`));

//== divisions stay divisions
var a = 8, b = 2, c = 2;
console.log(a / b / c, a/b/c, (a) / b / c, [a][0] / b / c);
var x = 12, y = 6, z = 2;
x = y / 2 / z;
console.log(x);
var m = 10;
console.log(m++ / 2 / 1, m-- / 2, m);
console.log(1 / 2 / 4, 1.5 / 3, 1e2 / 10 / 5, 0x10 / 4 / 2);
var obj = { return: 8, in: 6, if: 4 };
console.log(obj.return / 2 / 2, obj.in / 3 / 1, obj.if / 2);
console.log(obj.in / 3 + 'a/b'.length);
console.log(`${a / b / c}` / 2 / 1, 'x'.length / 1 / 1);
console.log(true ? { valueOf() { return 8; } } / 4 : 0, `${{ valueOf() { return 4; } } / 2 / 1}`);
var w = a
/ b / c;
console.log(w);

//== a division after an object literal, a regular expression after a block
console.log([{ valueOf() { return 6; } } / 2, "a///b"], ({ valueOf: () => 9 }) / 3 / 1);
var six = { valueOf: function () { return 6; } } / 2 / 1; console.log(six, "//", '/ 2');
function blocks(o) { if (o.a) { o.a = 2; } /^ b/.test(' b') && console.log('after a block', o.a); }
blocks({ a: 1 });
var arrow = () => { return 1; }
/^ c/.test(' c') && console.log('after the body of an arrow function', arrow());
function cases(x) {
  switch (x) { case 1: { x = 2; } /^ d/.test(' d') && console.log('after a case block', x); break; default: { x = 3; } /^ e/.test(' e') && console.log('after a default block', x); }
  outer: { x += 1; } /^ f/.test(' f') && console.log('after a labelled block', x);
  return [x ? { valueOf() { return 8; } } / 4 : { valueOf() { return 9; } } / 3, { p: { valueOf() { return 6; } } / 3 }.p];
}
console.log(cases(1), cases(2), (null ?? { valueOf() { return 10; } }) / 5, ({ q: 4 })?.q / 2, true ?.5 : { a: 1 } / 2);

//== comments are not taken for regular expressions and back
var x = 10 /* a block */ / 2 // a line
; console.log(x);
var r = /\/\*not a comment*\//;
console.log(r.source);
console.log("// not a comment", '/* nor this */', "a\"b", 'it\'s', "t	ab");
console.log(/[//]/.test('/'), /x/ // a comment after a regular expression
  .source);

//== line breaks that end statements are kept
function ret() { return
42; }
console.log(ret());
function block() { return /*
*/ 7; }
console.log(block());
function str() { return
'x'; }
function tpl() { return
`t`; }
function re() { return
/re/; }
console.log(str(), tpl(), re());
var a = 1, b = 1;
a
++b
console.log(a, b);
var double = function (x) { return x * 2 }
var called = double
(21)
console.log(called);
var t = 1
!function () { console.log('a statement of its own'); }()
console.log(t);
var u = 'u'
'use nothing'
console.log(u);
var list = [1, 2]
var first = list
[0]
console.log(first);
var nl = 5
/2/1
console.log(nl);
var q = 1 // a line comment ended by a line separator q = 2
console.log(q);
var v = 3
~v
console.log(v);
var fr = 1
.5
console.log(fr);

//== numbers and their properties
console.log(1 .toString(), 2..toString(), 3.5 .toFixed(2), 0x10 .toString(), 1e3 .toFixed(0));
var ch = true ? .5 : 1;
console.log(ch, true?.5:1);

//== html comments of scripts
var a = 3, b = 2;
console.log(a < !--b, b);
var h = 1 <!-- the rest of this line is a comment.
h = 2
--> this line is a comment too.
console.log(h);

//== strings keep their bytes
console.log(JSON.stringify("a	b  c"), JSON.stringify('d\
e'), "ü 😀".length, 'x y'.length);
var ü = 'ä';
console.log(ü + '😀');
console.log('${not a substitution}', "`", '/', "//", '/*');
