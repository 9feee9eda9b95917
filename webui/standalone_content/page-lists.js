/* Keyboard- and mouse-driven lists (actions, inventory, the game's menu, save slots).
   One item of a list is in the tab order at a time (roving tabindex); arrow keys, Home, End,
   Page Up and Page Down move between items, Enter or Space activates, and optionally the
   digits 1-9 activate the item with that number. A click on a link inside an item is left to
   the link, so links in game texts navigate as written. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});

  function attach(ul, options) {
    const opts = options || {};
    let current = 0;

    const items = () => Array.from(ul.children).filter((li) => li.classList.contains('item'));

    function setCurrent(i, focus) {
      const all = items();
      if (all.length === 0) { current = 0; return; }
      current = Math.max(0, Math.min(i, all.length - 1));
      all.forEach((li, k) => { li.tabIndex = k === current ? 0 : -1; });
      if (focus) {
        all[current].focus();
        all[current].scrollIntoView({ block: 'nearest' });
      }
    }

    function activate(li, event) {
      const all = items();
      const index = all.indexOf(li);
      if (index < 0 || li.getAttribute('aria-disabled') === 'true') return;
      setCurrent(index, false);
      opts.onActivate(Number(li.dataset.index), li, event);
    }

    function pageStep() {
      const all = items();
      if (all.length === 0) return 1;
      const scroller = ul.closest('.scroller, .dialog-body') || ul;
      const h = all[0].getBoundingClientRect().height || 1;
      return Math.max(1, Math.floor(scroller.clientHeight / h) - 1);
    }

    ul.addEventListener('keydown', (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      const li = e.target.closest('.item');
      if (!li || li.parentElement !== ul) return;
      const all = items();
      const at = all.indexOf(li);
      let next = -1;
      switch (e.key) {
        case 'ArrowDown': case 'ArrowRight': next = (at + 1) % all.length; break;
        case 'ArrowUp': case 'ArrowLeft': next = (at - 1 + all.length) % all.length; break;
        case 'Home': next = 0; break;
        case 'End': next = all.length - 1; break;
        case 'PageDown': next = Math.min(all.length - 1, at + pageStep()); break;
        case 'PageUp': next = Math.max(0, at - pageStep()); break;
        case 'Enter': case ' ':
          e.preventDefault();
          activate(li, e);
          return;
        default:
          if (opts.digits && /^[1-9]$/.test(e.key) && !e.shiftKey) {
            const target = all[Number(e.key) - 1];
            if (target) {
              e.preventDefault();
              e.stopPropagation();
              activate(target, e);
            }
          }
          return;
      }
      e.preventDefault();
      setCurrent(next, true);
    });

    ul.addEventListener('click', (e) => {
      if (e.target.closest('a[href]')) return;
      const li = e.target.closest('.item');
      if (li && li.parentElement === ul) activate(li, e);
    });

    ul.addEventListener('focusin', (e) => {
      const li = e.target.closest('.item');
      if (li && li.parentElement === ul) setCurrent(items().indexOf(li), false);
    });

    return {
      /* After the items were replaced: keep the roving position where it still exists. */
      refresh(index) { setCurrent(index == null ? current : index, false); },
      focus(index) { setCurrent(index == null ? current : index, true); },
      current: () => current,
      items,
      hasFocus: () => ul.contains(document.activeElement),
    };
  }

  /* A list item: the number key badge (when it has one), the game HTML, an optional note. */
  function makeItem(role, index, html, key, note) {
    const li = document.createElement('li');
    li.className = 'item';
    li.setAttribute('role', role);
    li.dataset.index = String(index);
    li.tabIndex = -1;
    if (key) {
      const badge = document.createElement('span');
      badge.className = 'item-key';
      badge.setAttribute('aria-hidden', 'true');
      badge.textContent = key;
      li.appendChild(badge);
      li.setAttribute('aria-keyshortcuts', key);
    }
    const body = document.createElement('div');
    body.className = 'item-body';
    body.innerHTML = html;
    Vp.text.fixImages(body, true);
    li.appendChild(body);
    if (note) {
      const span = document.createElement('span');
      span.className = 'item-state';
      span.textContent = note;
      li.appendChild(span);
    }
    return li;
  }

  Vp.lists = { attach, makeItem };
})();
