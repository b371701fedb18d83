#pragma once

// CommonMark 0.30 examples whose reference HTML assumes settings this converter
// does not have, with the HTML expected here instead. Raw HTML is not recognised,
// so tags are escaped and the Markdown around them is parsed as text; bare web
// and e-mail addresses become links. Every other example must match the
// reference HTML, with its soft line breaks written as line break elements.

#include <string_view>

struct SettingsExpectation
{
    int example;
    std::string_view reason;
    std::string_view html;
};

inline constexpr std::string_view RAW_HTML_ESCAPED =
    "raw HTML is not recognised and shows as typed";

inline constexpr SettingsExpectation SETTINGS_EXPECTATIONS[] = {
    {21, RAW_HTML_ESCAPED, R"cm(<p>&lt;a href=&quot;/bar/)&quot;&gt;</p>
)cm"},
    {31, RAW_HTML_ESCAPED, R"cm(<p>&lt;a href=&quot;öö.html&quot;&gt;</p>
)cm"},
    {148, RAW_HTML_ESCAPED, R"cm(<p>&lt;table&gt;&lt;tr&gt;&lt;td&gt;<br />
&lt;pre&gt;<br />
<strong>Hello</strong>,</p>
<p><em>world</em>.<br />
&lt;/pre&gt;<br />
&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;</p>
)cm"},
    {149, RAW_HTML_ESCAPED, R"cm(<p>&lt;table&gt;<br />
&lt;tr&gt;<br />
&lt;td&gt;<br />
hi<br />
&lt;/td&gt;<br />
&lt;/tr&gt;<br />
&lt;/table&gt;</p>
<p>okay.</p>
)cm"},
    {150, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;<br />
<em>hello</em><br />
&lt;foo&gt;&lt;a&gt;</p>
)cm"},
    {151, RAW_HTML_ESCAPED, R"cm(<p>&lt;/div&gt;<br />
<em>foo</em></p>
)cm"},
    {152, RAW_HTML_ESCAPED, R"cm(<p>&lt;DIV CLASS=&quot;foo&quot;&gt;</p>
<p><em>Markdown</em></p>
<p>&lt;/DIV&gt;</p>
)cm"},
    {153, RAW_HTML_ESCAPED, R"cm(<p>&lt;div id=&quot;foo&quot;<br />
class=&quot;bar&quot;&gt;<br />
&lt;/div&gt;</p>
)cm"},
    {154, RAW_HTML_ESCAPED, R"cm(<p>&lt;div id=&quot;foo&quot; class=&quot;bar<br />
baz&quot;&gt;<br />
&lt;/div&gt;</p>
)cm"},
    {155, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;<br />
<em>foo</em></p>
<p><em>bar</em></p>
)cm"},
    {156, RAW_HTML_ESCAPED, R"cm(<p>&lt;div id=&quot;foo&quot;<br />
<em>hi</em></p>
)cm"},
    {157, RAW_HTML_ESCAPED, R"cm(<p>&lt;div class<br />
foo</p>
)cm"},
    {158, RAW_HTML_ESCAPED, R"cm(<p>&lt;div *???-&amp;&amp;&amp;-&lt;---<br />
<em>foo</em></p>
)cm"},
    {159, RAW_HTML_ESCAPED,
     R"cm(<p>&lt;div&gt;&lt;a href=&quot;bar&quot;&gt;<em>foo</em>&lt;/a&gt;&lt;/div&gt;</p>
)cm"},
    {160, RAW_HTML_ESCAPED, R"cm(<p>&lt;table&gt;&lt;tr&gt;&lt;td&gt;<br />
foo<br />
&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;</p>
)cm"},
    {161, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;&lt;/div&gt;</p>
<pre><code class="language-c">int x = 33;
</code></pre>
)cm"},
    {162, RAW_HTML_ESCAPED, R"cm(<p>&lt;a href=&quot;foo&quot;&gt;<br />
<em>bar</em><br />
&lt;/a&gt;</p>
)cm"},
    {163, RAW_HTML_ESCAPED, R"cm(<p>&lt;Warning&gt;<br />
<em>bar</em><br />
&lt;/Warning&gt;</p>
)cm"},
    {164, RAW_HTML_ESCAPED, R"cm(<p>&lt;i class=&quot;foo&quot;&gt;<br />
<em>bar</em><br />
&lt;/i&gt;</p>
)cm"},
    {165, RAW_HTML_ESCAPED, R"cm(<p>&lt;/ins&gt;<br />
<em>bar</em></p>
)cm"},
    {166, RAW_HTML_ESCAPED, R"cm(<p>&lt;del&gt;<br />
<em>foo</em><br />
&lt;/del&gt;</p>
)cm"},
    {167, RAW_HTML_ESCAPED, R"cm(<p>&lt;del&gt;</p>
<p><em>foo</em></p>
<p>&lt;/del&gt;</p>
)cm"},
    {168, RAW_HTML_ESCAPED, R"cm(<p>&lt;del&gt;<em>foo</em>&lt;/del&gt;</p>
)cm"},
    {169, RAW_HTML_ESCAPED, R"cm(<p>&lt;pre language=&quot;haskell&quot;&gt;&lt;code&gt;<br />
import Text.HTML.TagSoup</p>
<p>main :: IO ()<br />
main = print $ parseTags tags<br />
&lt;/code&gt;&lt;/pre&gt;<br />
okay</p>
)cm"},
    {170, RAW_HTML_ESCAPED, R"cm(<p>&lt;script type=&quot;text/javascript&quot;&gt;<br />
// JavaScript example</p>
<p>document.getElementById(&quot;demo&quot;).innerHTML = &quot;Hello JavaScript!&quot;;<br />
&lt;/script&gt;<br />
okay</p>
)cm"},
    {171, RAW_HTML_ESCAPED, R"cm(<p>&lt;textarea&gt;</p>
<p><em>foo</em></p>
<p><em>bar</em></p>
<p>&lt;/textarea&gt;</p>
)cm"},
    {172, RAW_HTML_ESCAPED, R"cm(<p>&lt;style<br />
type=&quot;text/css&quot;&gt;<br />
h1 {color:red;}</p>
<p>p {color:blue;}<br />
&lt;/style&gt;<br />
okay</p>
)cm"},
    {173, RAW_HTML_ESCAPED, R"cm(<p>&lt;style<br />
type=&quot;text/css&quot;&gt;</p>
<p>foo</p>
)cm"},
    {174, RAW_HTML_ESCAPED, R"cm(<blockquote>
<p>&lt;div&gt;<br />
foo</p>
</blockquote>
<p>bar</p>
)cm"},
    {175, RAW_HTML_ESCAPED, R"cm(<ul>
<li>&lt;div&gt;</li>
<li>foo</li>
</ul>
)cm"},
    {176, RAW_HTML_ESCAPED, R"cm(<p>&lt;style&gt;p{color:red;}&lt;/style&gt;<br />
<em>foo</em></p>
)cm"},
    {177, RAW_HTML_ESCAPED, R"cm(<p>&lt;!-- foo --&gt;<em>bar</em><br />
<em>baz</em></p>
)cm"},
    {178, RAW_HTML_ESCAPED, R"cm(<p>&lt;script&gt;<br />
foo<br />
&lt;/script&gt;1. <em>bar</em></p>
)cm"},
    {179, RAW_HTML_ESCAPED, R"cm(<p>&lt;!-- Foo</p>
<p>bar<br />
baz --&gt;<br />
okay</p>
)cm"},
    {180, RAW_HTML_ESCAPED, R"cm(<p>&lt;?php</p>
<p>echo '&gt;';</p>
<p>?&gt;<br />
okay</p>
)cm"},
    {181, RAW_HTML_ESCAPED, R"cm(<p>&lt;!DOCTYPE html&gt;</p>
)cm"},
    {182, RAW_HTML_ESCAPED, R"cm(<p>&lt;![CDATA[<br />
function matchwo(a,b)<br />
{<br />
if (a &lt; b &amp;&amp; a &lt; 0) then {<br />
return 1;</p>
<p>} else {</p>
<pre><code>return 0;
</code></pre>
<p>}<br />
}<br />
]]&gt;<br />
okay</p>
)cm"},
    {183, RAW_HTML_ESCAPED, R"cm(<p>&lt;!-- foo --&gt;</p>
<pre><code>&lt;!-- foo --&gt;
</code></pre>
)cm"},
    {184, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;</p>
<pre><code>&lt;div&gt;
</code></pre>
)cm"},
    {185, RAW_HTML_ESCAPED, R"cm(<p>Foo<br />
&lt;div&gt;<br />
bar<br />
&lt;/div&gt;</p>
)cm"},
    {186, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;<br />
bar<br />
&lt;/div&gt;<br />
<em>foo</em></p>
)cm"},
    {187, RAW_HTML_ESCAPED, R"cm(<p>Foo<br />
&lt;a href=&quot;bar&quot;&gt;<br />
baz</p>
)cm"},
    {188, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;</p>
<p><em>Emphasized</em> text.</p>
<p>&lt;/div&gt;</p>
)cm"},
    {189, RAW_HTML_ESCAPED, R"cm(<p>&lt;div&gt;<br />
<em>Emphasized</em> text.<br />
&lt;/div&gt;</p>
)cm"},
    {190, RAW_HTML_ESCAPED, R"cm(<p>&lt;table&gt;</p>
<p>&lt;tr&gt;</p>
<p>&lt;td&gt;<br />
Hi<br />
&lt;/td&gt;</p>
<p>&lt;/tr&gt;</p>
<p>&lt;/table&gt;</p>
)cm"},
    {191, RAW_HTML_ESCAPED, R"cm(<p>&lt;table&gt;</p>
<p>&lt;tr&gt;</p>
<pre><code>&lt;td&gt;
  Hi
&lt;/td&gt;
</code></pre>
<p>&lt;/tr&gt;</p>
<p>&lt;/table&gt;</p>
)cm"},
    {201, RAW_HTML_ESCAPED, R"cm(<p>[foo]: &lt;bar&gt;(baz)</p>
<p>[foo]</p>
)cm"},
    {308, RAW_HTML_ESCAPED, R"cm(<ul>
<li>foo</li>
<li>bar</li>
</ul>
<p>&lt;!-- --&gt;</p>
<ul>
<li>baz</li>
<li>bim</li>
</ul>
)cm"},
    {309, RAW_HTML_ESCAPED, R"cm(<ul>
<li>
<p>foo</p>
<p>notcode</p>
</li>
<li>
<p>foo</p>
</li>
</ul>
<p>&lt;!-- --&gt;</p>
<pre><code>code
</code></pre>
)cm"},
    {344, RAW_HTML_ESCAPED, R"cm(<p>&lt;a href=&quot;<code>&quot;&gt;</code></p>
)cm"},
    {474, RAW_HTML_ESCAPED, R"cm(<p><em>&lt;img src=&quot;foo&quot; title=&quot;</em>&quot;/&gt;</p>
)cm"},
    {475, RAW_HTML_ESCAPED, R"cm(<p><strong>&lt;a href=&quot;</strong>&quot;&gt;</p>
)cm"},
    {476, RAW_HTML_ESCAPED, R"cm(<p><strong>&lt;a href=&quot;</strong>&quot;&gt;</p>
)cm"},
    {490, RAW_HTML_ESCAPED, R"cm(<p>[link](&lt;foo<br />
bar&gt;)</p>
)cm"},
    {493, RAW_HTML_ESCAPED, R"cm(<p>[a](&lt;b)c<br />
[a](&lt;b)c&gt;<br />
[a](&lt;b&gt;c)</p>
)cm"},
    {523, RAW_HTML_ESCAPED, R"cm(<p><a href="baz">foo &lt;bar attr=&quot;</a>&quot;&gt;</p>
)cm"},
    {535, RAW_HTML_ESCAPED, R"cm(<p><a href="/uri">foo &lt;bar attr=&quot;</a>&quot;&gt;</p>
)cm"},
    {607, "a bare web address is a link",
     R"cm(<p>&lt; <a href="http://foo.bar">http://foo.bar</a> &gt;</p>
)cm"},
    {610, "a bare web address is a link",
     R"cm(<p><a href="http://example.com">http://example.com</a></p>
)cm"},
    {611, "a bare e-mail address is a link",
     R"cm(<p><a href="mailto:foo@bar.example.com">foo@bar.example.com</a></p>
)cm"},
    {612, RAW_HTML_ESCAPED, R"cm(<p>&lt;a&gt;&lt;bab&gt;&lt;c2c&gt;</p>
)cm"},
    {613, RAW_HTML_ESCAPED, R"cm(<p>&lt;a/&gt;&lt;b2/&gt;</p>
)cm"},
    {614, RAW_HTML_ESCAPED, R"cm(<p>&lt;a  /&gt;&lt;b2<br />
data=&quot;foo&quot; &gt;</p>
)cm"},
    {615, RAW_HTML_ESCAPED,
     R"cm(<p>&lt;a foo=&quot;bar&quot; bam = 'baz &lt;em&gt;&quot;&lt;/em&gt;'<br />
_boolean zoop:33=zoop:33 /&gt;</p>
)cm"},
    {616, RAW_HTML_ESCAPED, R"cm(<p>Foo &lt;responsive-image src=&quot;foo.jpg&quot; /&gt;</p>
)cm"},
    {622, RAW_HTML_ESCAPED, R"cm(<p>&lt;/a&gt;&lt;/foo &gt;</p>
)cm"},
    {624, RAW_HTML_ESCAPED, R"cm(<p>foo &lt;!-- this is a<br />
comment - with hyphen --&gt;</p>
)cm"},
    {627, RAW_HTML_ESCAPED, R"cm(<p>foo &lt;?php echo $a; ?&gt;</p>
)cm"},
    {628, RAW_HTML_ESCAPED, R"cm(<p>foo &lt;!ELEMENT br EMPTY&gt;</p>
)cm"},
    {629, RAW_HTML_ESCAPED, R"cm(<p>foo &lt;![CDATA[&gt;&amp;&lt;]]&gt;</p>
)cm"},
    {630, RAW_HTML_ESCAPED, R"cm(<p>foo &lt;a href=&quot;ö&quot;&gt;</p>
)cm"},
    {631, RAW_HTML_ESCAPED, R"cm(<p>foo &lt;a href=&quot;*&quot;&gt;</p>
)cm"},
    {642, RAW_HTML_ESCAPED, R"cm(<p>&lt;a href=&quot;foo<br />
bar&quot;&gt;</p>
)cm"},
    {643, RAW_HTML_ESCAPED, R"cm(<p>&lt;a href=&quot;foo<br />
bar&quot;&gt;</p>
)cm"},
};
