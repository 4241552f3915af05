const App = () => <><div className="a" {...props} key={1}>{items.map(i => <Item i={i} />)}text &amp; more</div><a:b c-d="e" /></>;
