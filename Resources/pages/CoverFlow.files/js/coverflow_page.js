// Starts the cover-flow viewer on the page's list.
CoverflowView.start(document.getElementById('coverflow'), 'imagelist.xml');
